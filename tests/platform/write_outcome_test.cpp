// How a failed WriteFile on standard output is taken on Windows: a reader gone, or a failure.
#include "platform/write_outcome.h"

#include <gtest/gtest.h>

namespace varnel::platform {
namespace {

TEST(WriteOutcome, AReaderGoneIsClosedAnythingElseFailed) {
  const struct {
    const char* what;
    std::uint32_t lastError;
    WriteOutcome expected;
  } cases[] = {
      {"ERROR_NO_DATA: the pipe is being closed (Windows)", 232, WriteOutcome::Closed},
      {"ERROR_PIPE_NOT_CONNECTED (wine)", 233, WriteOutcome::Closed},
      {"ERROR_BROKEN_PIPE", 109, WriteOutcome::Closed},
      {"ERROR_ACCESS_DENIED: a handle not open for writing", 5, WriteOutcome::Failed},
      {"ERROR_INVALID_HANDLE: no standard output", 6, WriteOutcome::Failed},
      {"ERROR_DISK_FULL", 112, WriteOutcome::Failed},
      {"ERROR_HANDLE_DISK_FULL", 39, WriteOutcome::Failed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyWriteError(c.lastError), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace varnel::platform
