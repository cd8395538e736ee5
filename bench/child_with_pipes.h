// The program a whole-process benchmark talks to, as a child process: its standard input and
// output are pipes to the benchmark, its standard error goes to /dev/null. Linux only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <optional>

extern char** environ;

namespace varnel::bench {

struct ChildWithPipes {
  pid_t pid = -1;
  int in = -1;   // its standard input, for us to write
  int out = -1;  // its standard output, for us to read
};

// Starts the program at `path`, without arguments; nothing when that fails.
inline std::optional<ChildWithPipes> startWithPipes(const char* path) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(path), nullptr};
  ChildWithPipes child;
  const bool started = posix_spawn(&child.pid, path, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (!started) {
    ::close(in[1]);
    ::close(out[0]);
    return std::nullopt;
  }
  child.in = in[1];
  child.out = out[0];
  return child;
}

}  // namespace varnel::bench
