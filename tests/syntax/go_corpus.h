// Go's own sources are the corpus of the scanner, corpus and differential tests, and go/parser is
// the differential test's oracle. The README's test command (scripts/test) installs both, so a
// test that finds one missing fails with this message, naming the package, instead of skipping.
#pragma once

#include <string>
#include <string_view>

namespace varnel::syntax {

// The Debian 12 packages that hold them.
inline constexpr std::string_view kGoSourcesPackage = "golang-1.19-src";
inline constexpr std::string_view kGoToolchainPackage = "golang-1.19-go";

inline std::string notInstalled(std::string_view what, std::string_view where,
                                std::string_view package) {
  return std::string(what) + " not found at " + std::string(where) + ": install " +
         std::string(package) + " (scripts/test installs what the tests need)";
}

}  // namespace varnel::syntax
