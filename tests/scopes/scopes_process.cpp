#include "scopes_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "command_words.h"

extern char** environ;

namespace varnel::scopes::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A hang guard, not a time limit on the tool: a run that goes this long is stuck.
constexpr auto kStuck = std::chrono::minutes(5);

std::vector<std::string> scopesCommand() {
  return varnel::testing::commandWords("VARNEL_SCOPES", VARNEL_SCOPES_PATH);
}

// One of the tool's outputs: our end and the tool's end.
struct Channel {
  int ours = -1;
  int theirs = -1;
};

Channel makePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1]};
}

// A pseudo-terminal in raw mode, so that bytes pass as the tool writes them (no CR added).
Channel makeTerminal() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  termios mode{};
  ::tcgetattr(slave, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(slave, TCSANOW, &mode);
  return {master, slave};
}

}  // namespace

bool testingUnderWine() {
  const char* command = std::getenv("VARNEL_SCOPES");
  return command != nullptr && std::string_view(command).find("wine") != std::string_view::npos;
}

ScopesProcess::ScopesProcess(const std::vector<std::string>& arguments, const std::string& folder,
                             const std::vector<std::string>& extraEnvironment,
                             Terminals terminals) {
  const Channel out = terminals == Terminals::Output ? makeTerminal() : makePipe();
  const Channel err = terminals == Terminals::Error ? makeTerminal() : makePipe();
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.theirs, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.theirs, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  std::vector<std::string> words = scopesCommand();
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The tool's own environment: ours without the variables that change its colours, then the
  // test's own.
  std::vector<std::string> environment = extraEnvironment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!variable.starts_with("NO_COLOR=") && !variable.starts_with("TERM=")) {
      environment.emplace_back(variable);
    }
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out.theirs);
  ::close(err.theirs);
  ::close(devNull);
  fds_[0] = out.ours;
  fds_[1] = err.ours;
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + words[0]);
  }
}

ScopesProcess::~ScopesProcess() {
  for (int& fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Reads what is ready on the open outputs, waiting at most `timeoutMilliseconds`. False once
// both are closed.
bool ScopesProcess::readSome(int timeoutMilliseconds) {
  pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  std::string* sinks[2] = {&ran_.out, &ran_.err};
  if (fds_[0] < 0 && fds_[1] < 0) return false;
  if (::poll(fds, 2, timeoutMilliseconds) < 0) return true;
  for (int i = 0; i < 2; ++i) {
    if (fds_[i] < 0 || fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(fds_[i], buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(n));
    } else {  // the end, or EIO from a terminal nobody has open any more
      ::close(fds_[i]);
      fds_[i] = -1;
    }
  }
  return true;
}

bool ScopesProcess::await(int stream, std::string_view text) {
  const std::string& got = stream == 0 ? ran_.out : ran_.err;
  const auto deadline = Clock::now() + kStuck;
  while (got.find(text) == std::string::npos) {
    if (fds_[stream] < 0 || Clock::now() > deadline) return false;
    readSome(100);
  }
  return true;
}

bool ScopesProcess::awaitOutput(std::string_view text) {
  return await(0, text);
}

bool ScopesProcess::awaitError(std::string_view text) {
  return await(1, text);
}

void ScopesProcess::closeOutput() {
  if (fds_[0] >= 0) ::close(fds_[0]);
  fds_[0] = -1;
}

void ScopesProcess::interrupt() {
  ::kill(pid_, SIGINT);
}

Ran ScopesProcess::finish() {
  const auto deadline = Clock::now() + kStuck;
  while (Clock::now() < deadline && readSome(1000)) {
  }
  if (fds_[0] >= 0 || fds_[1] >= 0) ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  ran_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran_;
}

Ran runScopes(const std::vector<std::string>& arguments, const std::string& folder,
              const std::vector<std::string>& extraEnvironment, Terminals terminals) {
  return ScopesProcess(arguments, folder, extraEnvironment, terminals).finish();
}

}  // namespace varnel::scopes::testing
