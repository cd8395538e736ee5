// An interrupt (SIGINT) once watched is recorded instead of ending the process.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/platform.h"

namespace varnel::platform {
namespace {

TEST(Interrupts, RecordedOnceWatched) {
  watchInterrupts();
  EXPECT_FALSE(interrupted());
  ASSERT_EQ(::raise(SIGINT), 0);  // the handler runs before raise returns
  EXPECT_TRUE(interrupted());
  signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace varnel::platform
