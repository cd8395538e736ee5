// conversation_bench: plays a host that talks to the daemon one request at a time: it writes a
// request line, waits for the answer line, and only then writes the next. Reports the round
// trips (from the first byte of a request written to the last byte of its answer read) and
// the daemon's resident memory, read from /proc before the input is closed.
//
// usage: conversation_bench DAEMON REQUESTS [WARMUP]
//   DAEMON    the daemon's executable (run with no arguments, standard error discarded)
//   REQUESTS  a file of request lines, each of which the daemon answers
//   WARMUP    the first WARMUP requests are sent the same way but left out of the round trips,
//             and the daemon's peak memory is reset after them (default 0), so that
//             "peak RSS" is the peak of the rest of the conversation.
// Before each reading of the memory figures (after the warm-up and at the end) the host waits
// a moment: the daemon tidies up after a request once it has answered it.
//
// A C++ host rather than a script: the round trips of small files take tens of microseconds,
// about what an interpreter spends on its own side of one exchange.
//
// Linux only (pipes, posix_spawn, /proc/PID/status and /proc/PID/clear_refs).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_with_pipes.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "conversation_bench: %s\n", why.c_str());
  std::exit(1);
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The request lines of the file, each with its line feed.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

// The daemon as a child process with pipes on its standard input and output.
class Daemon {
 public:
  explicit Daemon(const char* path) {
    const std::optional<varnel::bench::ChildWithPipes> child = varnel::bench::startWithPipes(path);
    if (!child) fail(std::string("cannot start ") + path);
    pid_ = child->pid;
    in_ = child->in;
    out_ = child->out;
  }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("the daemon stopped reading");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Reads up to and including the next line feed of the daemon's output.
  void readAnswer() {
    for (;;) {
      if (const size_t lf = buffered_.find('\n', 0); lf != std::string::npos) {
        buffered_.erase(0, lf + 1);
        return;
      }
      char chunk[1 << 16];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("the daemon's output ended before an answer");
      buffered_.append(chunk, static_cast<size_t>(n));
    }
  }

  // A "Vm..." figure of /proc/PID/status, in KiB.
  long statusKiB(std::string_view key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
        return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
      }
    }
    fail("no " + std::string(key) + " in /proc/PID/status");
  }

  // Makes VmHWM start again from the current resident size.
  void resetPeak() const {
    std::ofstream clear("/proc/" + std::to_string(pid_) + "/clear_refs");
    clear << "5";
    if (!clear.flush()) fail("cannot reset the peak (/proc/PID/clear_refs)");
  }

  // Closes the input and waits for the daemon to exit; its exit status.
  int finish() {
    ::close(in_);
    ::close(out_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// How long the daemon is given to tidy up after an answer before its memory is read.
constexpr std::chrono::milliseconds kSettle{200};

// The nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(sorted.size())));
  return sorted[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: conversation_bench DAEMON REQUESTS [WARMUP]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string text = readFile(argv[2]);
  const std::vector<std::string_view> requests = splitLines(text);
  const size_t warmup = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0;
  if (requests.size() <= warmup) fail("no request left after the warm-up");

  Daemon daemon(argv[1]);
  std::vector<double> millis;
  millis.reserve(requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    if (i == warmup && warmup > 0) {
      std::this_thread::sleep_for(kSettle);
      daemon.resetPeak();
    }
    const auto start = std::chrono::steady_clock::now();
    daemon.write(requests[i]);
    daemon.readAnswer();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i >= warmup) millis.push_back(took.count());
  }
  std::this_thread::sleep_for(kSettle);
  const long peakKiB = daemon.statusKiB("VmHWM");
  const long finalKiB = daemon.statusKiB("VmRSS");
  if (const int status = daemon.finish(); status != 0) {
    fail("the daemon exited with status " + std::to_string(status));
  }

  double total = 0;
  for (const double ms : millis) total += ms;
  std::sort(millis.begin(), millis.end());
  std::printf(
      "%zu round trips (%zu warm-up)  p50 %.3f ms  p99 %.3f ms  max %.3f ms  total %.3f s  "
      "peak RSS %.1f MiB  final RSS %.1f MiB\n",
      millis.size(), warmup, percentile(millis, 50), percentile(millis, 99), millis.back(),
      total / 1000, static_cast<double>(peakKiB) / 1024, static_cast<double>(finalKiB) / 1024);
  return 0;
}
