// Test-only: starts the daemon as a child process with real pipes on its standard streams.
// The command is the built executable, or the space-separated prefix in the environment
// variable VARNEL_DAEMON (for example a wrapper that runs the Windows build under wine).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::service::testing {

struct Finished {
  std::string out;
  std::string err;
  int status = -1;       // exit status; -1 when the process did not exit normally
  long peakRssKiB = -1;  // the child's peak resident memory (wait4); -1 when it was not reaped
};

class DaemonProcess {
 public:
  // Starts the daemon. With `stdinFd`, the child reads that descriptor instead of a pipe.
  explicit DaemonProcess(std::optional<int> stdinFd = std::nullopt);
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // Writes all of `bytes` to the daemon's standard input while collecting its output.
  // False when the daemon stopped reading (its end of the pipe is closed).
  bool write(std::string_view bytes);
  void closeInput();
  // Closes our end of the daemon's standard output: its later writes fail.
  void closeOutput();
  // The next line (with its LF) the daemon writes to standard output; nothing on a timeout or
  // when the output ends first.
  std::optional<std::string> readLine(std::chrono::seconds timeout = std::chrono::seconds(60));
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

// The whole exchange: writes `input`, closes the input and collects the rest.
Finished runDaemon(std::string_view input);

// Splits the text into lines, each keeping its LF.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace varnel::service::testing
