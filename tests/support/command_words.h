// Test-only: the command that starts a built program, as words for posix_spawn. The test may
// be pointed at another build through an environment variable holding a space-separated command
// prefix (for example a wrapper that runs the Windows build under wine).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::testing {

// The words of the command in `variable`, or `builtPath` alone when it is unset or empty.
inline std::vector<std::string> commandWords(const char* variable, std::string_view builtPath) {
  const char* custom = std::getenv(variable);
  const std::string_view command = custom != nullptr && *custom != '\0' ? custom : builtPath;
  std::vector<std::string> words;
  size_t at = 0;
  while (at < command.size()) {
    const size_t space = std::min(command.find(' ', at), command.size());
    if (space > at) words.emplace_back(command.substr(at, space - at));
    at = space + 1;
  }
  return words;
}

}  // namespace varnel::testing
