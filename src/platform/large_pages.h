// Large pages for large buffers that are written once from start to end.
#pragma once

#include <cstddef>

namespace varnel::platform {

// Asks the system to back the pages of [data, data + bytes) with large pages where it offers
// them without privileges (transparent huge pages on Linux): a buffer of a hundred megabytes
// then costs a few hundred page faults instead of tens of thousands, which on a virtual machine
// can take longer than filling it. Only what is written is backed either way (at most one
// large page more). Elsewhere, or when the system declines, nothing changes.
void adviseLargePages(void* data, size_t bytes);

}  // namespace varnel::platform
