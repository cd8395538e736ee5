// Test-only: the daemon as a child process with real pipes on its standard streams. The command
// is the built executable, or the space-separated prefix in the environment variable
// VARNEL_DAEMON (for example a wrapper that runs the Windows build under wine).
#pragma once

#include <optional>
#include <string_view>

#include "child_process.h"

namespace varnel::service::testing {

using varnel::testing::Finished;
using varnel::testing::splitLines;

class DaemonProcess : public varnel::testing::ChildProcess {
 public:
  explicit DaemonProcess(std::optional<int> stdinFd = std::nullopt)
      : ChildProcess(varnel::testing::commandWords("VARNEL_DAEMON", VARNEL_DAEMON_PATH), stdinFd) {}
};

// The whole exchange: writes `input`, closes the input and collects the rest.
inline Finished runDaemon(std::string_view input) {
  DaemonProcess daemon;
  daemon.write(input);
  return daemon.finish();
}

}  // namespace varnel::service::testing
