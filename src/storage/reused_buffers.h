// Buffers reused from one file or request to the next: what each keeps between uses, and how
// it gives back what an outsized use grew.
#pragma once

#include <cstddef>

namespace varnel::storage {

// What each buffer reused from file to file (or request to request) keeps, at most, once its
// file has been answered. The storage a file needs grows with its text (about 2 bytes of nodes
// per byte of text); with 4 MiB kept, every file of Go's standard library (the largest is
// 1.4 MB) is served by the storage of earlier ones, while a larger file frees what it grew as
// soon as it has been answered, instead of holding it for the rest of the run. A bound of 1 MiB
// would hold less between files but make the largest ones fault their storage in afresh each
// time.
inline constexpr size_t kKeptBufferBytes = size_t{4} << 20;

// Frees the storage of `buffer` (a std::vector or std::string whose contents are no longer
// needed) when it holds more than `keptBytes`, leaving it empty; smaller storage is kept, as
// it is, for the next use.
template <class Buffer>
void releaseStorageOver(Buffer& buffer, size_t keptBytes) {
  if (buffer.capacity() * sizeof(typename Buffer::value_type) > keptBytes) Buffer().swap(buffer);
}

}  // namespace varnel::storage
