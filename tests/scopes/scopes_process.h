// Test-only: runs the built varnel-go-scopes with arguments in a working folder and collects
// what it prints. The command is the built executable, or the space-separated prefix in the
// environment variable VARNEL_SCOPES (for example a wrapper that runs the Windows build under
// wine).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace varnel::scopes::testing {

struct Ran {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when the process did not exit normally
};

// Which of the tool's outputs is a terminal (a pseudo-terminal that passes bytes unchanged);
// the others are pipes.
enum class Terminals { None, Output, Error };

// The tool started, its standard input empty; the test reads its outputs as it goes, and may
// close standard output or interrupt it before it finishes.
class ScopesProcess {
 public:
  ScopesProcess(const std::vector<std::string>& arguments, const std::string& folder,
                const std::vector<std::string>& extraEnvironment = {},
                Terminals terminals = Terminals::None);
  ~ScopesProcess();
  ScopesProcess(const ScopesProcess&) = delete;
  ScopesProcess& operator=(const ScopesProcess&) = delete;

  // Reads until standard output (or error) holds `text`, or ends. False when it ended first.
  bool awaitOutput(std::string_view text);
  bool awaitError(std::string_view text);

  // Closes the reading end of standard output, as `head` does once it has enough.
  void closeOutput();

  // Sends SIGINT, as Ctrl-C at a terminal does.
  void interrupt();

  // Reads everything left and waits for the exit.
  Ran finish();

 private:
  bool await(int stream, std::string_view text);
  bool readSome(int timeoutMilliseconds);

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};  // our ends of standard output and standard error
  Ran ran_;
};

// Runs the tool with `arguments` in `folder` to its end.
Ran runScopes(const std::vector<std::string>& arguments, const std::string& folder,
              const std::vector<std::string>& extraEnvironment = {},
              Terminals terminals = Terminals::None);

// True when the tool under test is the Windows build run by wine (VARNEL_SCOPES names wine),
// where POSIX signals and terminals do not reach it as they reach a native program.
bool testingUnderWine();

}  // namespace varnel::scopes::testing
