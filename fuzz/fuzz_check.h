// Invariant checks inside the fuzz targets: a broken invariant aborts, so libFuzzer saves the
// input as a crash just as it does for a sanitizer report.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace varnel::fuzz {

inline void require(bool holds, std::string_view invariant) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(invariant.size()),
               invariant.data());
  std::abort();
}

}  // namespace varnel::fuzz
