// Test-only: runs the built varnel-go-scopes with arguments in a working folder and collects
// what it prints. The command is the built executable, or the space-separated prefix in the
// environment variable VARNEL_SCOPES (for example a wrapper that runs the Windows build under
// wine).
#pragma once

#include <string>
#include <vector>

namespace varnel::scopes::testing {

struct Ran {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when the process did not exit normally
};

// Runs the tool with `arguments` in `folder`, its standard input empty, its outputs pipes.
Ran runScopes(const std::vector<std::string>& arguments, const std::string& folder,
              const std::vector<std::string>& extraEnvironment = {});

}  // namespace varnel::scopes::testing
