#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace varnel::testing {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, std::optional<int> stdinFd) {
  // Writing to a child that has already exited must fail, not kill the test program.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFd ? *stdinFd : in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  const std::vector<std::string>& words = command;
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (stdinFd) closeFd(in_);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + words[0]);
  }
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::pump(std::chrono::steady_clock::time_point deadline, std::string_view* pending) {
  pollfd fds[3];
  nfds_t count = 0;
  const auto watch = [&](int fd, short events) {
    if (fd >= 0) fds[count++] = {fd, events, 0};
  };
  watch(out_, POLLIN);
  watch(err_, POLLIN);
  if (pending != nullptr) watch(in_, POLLOUT);
  if (count == 0) return true;
  const int ready = ::poll(fds, count, remainingMs(deadline));
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == in_) {
      const ssize_t n = ::write(in_, pending->data(), pending->size());
      if (n > 0) pending->remove_prefix(static_cast<size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) closeFd(in_);  // the child stopped reading
      continue;
    }
    char chunk[65536];
    const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (fds[i].fd == out_) {
      if (n <= 0)
        closeFd(out_);
      else
        outData_.append(chunk, static_cast<size_t>(n));
    } else {
      if (n <= 0)
        closeFd(err_);
      else
        errData_.append(chunk, static_cast<size_t>(n));
    }
  }
  return true;
}

bool ChildProcess::write(std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!bytes.empty() && in_ >= 0) {
    if (!pump(deadline, &bytes)) return false;
  }
  return bytes.empty();
}

void ChildProcess::closeInput() {
  closeFd(in_);
}

void ChildProcess::closeOutput() {
  closeFd(out_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const size_t lf = outData_.find('\n', outTaken_);
    if (lf != std::string::npos) {
      std::string line = outData_.substr(outTaken_, lf + 1 - outTaken_);
      outTaken_ = lf + 1;
      return line;
    }
    if (out_ < 0 || !pump(deadline, nullptr)) return std::nullopt;
  }
}

std::optional<std::string> ChildProcess::readBytes(size_t count, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (outData_.size() - outTaken_ < count) {
    if (out_ < 0 || !pump(deadline, nullptr)) return std::nullopt;
  }
  std::string bytes = outData_.substr(outTaken_, count);
  outTaken_ += count;
  return bytes;
}

Finished ChildProcess::finish(std::chrono::seconds timeout) {
  closeInput();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out_ >= 0 || err_ >= 0) {
    if (!pump(deadline, nullptr)) break;  // timed out: the destructor kills the process
  }
  Finished result{outData_.substr(outTaken_), errData_, -1};
  if (out_ >= 0 || err_ >= 0) return result;
  int status = 0;
  rusage usage{};
  if (::wait4(pid_, &status, 0, &usage) == pid_) {
    pid_ = -1;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.peakRssKiB = usage.ru_maxrss;  // Linux reports kilobytes
  }
  return result;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

}  // namespace varnel::testing
