// Freeing the storage of a reused buffer once it has outgrown what is worth keeping.
#pragma once

#include <cstddef>

namespace varnel::syntax {

// Frees the storage of `buffer` (a std::vector or std::string whose contents are no longer
// needed) when it holds more than `keptBytes`, leaving it empty; smaller storage is kept, as
// it is, for the next use.
template <class Buffer>
void releaseStorageOver(Buffer& buffer, size_t keptBytes) {
  if (buffer.capacity() * sizeof(typename Buffer::value_type) > keptBytes) Buffer().swap(buffer);
}

}  // namespace varnel::syntax
