// Test-only: starts a built program as a child process with real pipes on its standard streams,
// for the end-to-end tests of every program. The command comes from commandWords (the built
// executable, or the prefix an environment variable names, such as the Windows build under wine).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_words.h"

namespace varnel::testing {

struct Finished {
  std::string out;
  std::string err;
  int status = -1;       // exit status; -1 when the process did not exit normally
  long peakRssKiB = -1;  // the child's peak resident memory (wait4); -1 when it was not reaped
};

class ChildProcess {
 public:
  // Starts the program of `command` (its words, as commandWords gives them). With `stdinFd`,
  // the child reads that descriptor instead of a pipe.
  explicit ChildProcess(const std::vector<std::string>& command,
                        std::optional<int> stdinFd = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `bytes` to the child's standard input while collecting its output.
  // False when the child stopped reading (its end of the pipe is closed).
  bool write(std::string_view bytes);
  void closeInput();
  // Closes our end of the child's standard output: its later writes fail.
  void closeOutput();
  // The next line (with its LF) the child writes to standard output; nothing on a timeout or
  // when the output ends first.
  std::optional<std::string> readLine(std::chrono::seconds timeout = std::chrono::seconds(60));
  // The next `count` bytes the child writes to standard output; nothing on a timeout or when the
  // output ends first.
  std::optional<std::string> readBytes(size_t count,
                                       std::chrono::seconds timeout = std::chrono::seconds(60));
  // What the child has written to standard error so far.
  const std::string& errorOutput() const { return errData_; }
  // Closes the input, collects everything until both outputs end, and waits for the exit.
  Finished finish(std::chrono::seconds timeout = std::chrono::seconds(300));

 private:
  // Waits for one round of I/O: drains readable outputs, and writes from `pending` if given.
  // False on the deadline.
  bool pump(std::chrono::steady_clock::time_point deadline, std::string_view* pending);

  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outData_;
  std::string errData_;
  size_t outTaken_ = 0;  // bytes of outData_ already handed out by readLine
};

// Splits the text into lines, each keeping its LF.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace varnel::testing
