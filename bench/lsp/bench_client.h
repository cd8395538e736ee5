// The language server as a child process for the whole-process benchmarks of bench/lsp,
// spoken to in framed messages over blocking pipes. Linux only.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "child_with_pipes.h"
#include "scope_json/scope_json.h"

namespace varnel::bench::lsp {

[[noreturn]] inline void fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  std::exit(1);
}

// `text` as a JSON string.
inline std::string jsonString(std::string_view text) {
  std::string out;
  varnel::scope_json::appendJsonString(out, text);
  return out;
}

// The server as a child process, spoken to in framed messages over blocking pipes. The client
// writes one message and, for a request, reads until its response, so neither side waits on
// the other with a full pipe.
class Server {
 public:
  explicit Server(const char* path) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::optional<varnel::bench::ChildWithPipes> child = varnel::bench::startWithPipes(path);
    if (!child) fail(std::string("cannot start ") + path);
    pid_ = child->pid;
    in_ = child->in;
    out_ = child->out;
  }

  void send(std::string_view body) {
    std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    framed += body;
    std::string_view rest = framed;
    while (!rest.empty()) {
      const ssize_t n = ::write(in_, rest.data(), rest.size());
      if (n <= 0) fail("the server stopped reading");
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }

  void notify(std::string_view method, std::string_view params) {
    send(R"({"jsonrpc":"2.0","method":")" + std::string(method) + R"(","params":)" +
         std::string(params) + "}");
  }

  // The next message the server writes, whatever it is (valid until the next one).
  const std::string& next() { return receive(); }

  // Sends a request and returns its response's body (notifications before it are skipped),
  // valid until the next request.
  const std::string& request(std::string_view method, std::string_view params) {
    const std::string id = std::to_string(nextId_++);
    send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + std::string(method) +
         R"(","params":)" + std::string(params) + "}");
    for (;;) {
      const std::string& body = receive();
      if (body.find("\"id\":" + id + ",") != std::string::npos) return body;
    }
  }

  // The peak resident memory (VmHWM) in KiB.
  long peakRssKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    fail("no VmHWM in /proc/PID/status");
  }

  // The CPU time the server has used so far (user and system), in milliseconds.
  double cpuMs() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string all{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    std::istringstream fields(all.substr(all.rfind(')') + 2));  // after the command's name
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) user = std::stol(field);
      if (i == 15) system = std::stol(field);
    }
    return 1000.0 * static_cast<double>(user + system) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  void stop() {
    request("shutdown", "null");
    notify("exit", "null");
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the server did not exit with 0");
  }

 private:
  // The next message's body, in a buffer reused from message to message (as an editor would
  // keep its own), valid until the next one.
  const std::string& receive() {
    for (;;) {
      const size_t end = held_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t length = std::stoul(held_.substr(held_.find(':') + 1));
        const size_t total = end + 4 + length;
        while (held_.size() < total) readMore();
        body_.assign(held_, end + 4, length);
        held_.erase(0, total);
        return body_;
      }
      readMore();
    }
  }

  void readMore() {
    char chunk[1 << 16];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) fail("the server's output ended");
    held_.append(chunk, static_cast<size_t>(n));
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string held_;
  std::string body_;
  int nextId_ = 1;
};

}  // namespace varnel::bench::lsp
