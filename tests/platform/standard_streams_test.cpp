// The platform seam driven through real operating-system pipes put in place of the process's
// standard input and output; the same expectations on POSIX and on Windows (under wine too).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "os_pipe.h"
#include "platform/platform.h"

namespace varnel::platform {
namespace {

using test::OsPipe;
using test::StandardStream;
using test::StandardStreamSwap;
using test::UnreadableHandle;

// Reads standard input with `chunk`-sized reads until the end of input or a failure.
struct Drained {
  std::string bytes;
  ReadResult last;
};

Drained drainStdin(size_t chunk) {
  Drained d;
  std::string buffer(chunk, '\0');
  for (;;) {
    d.last = readStdin(buffer);
    if (d.last.failed || d.last.bytes == 0) return d;
    d.bytes.append(buffer, 0, d.last.bytes);
  }
}

class StandardStreams : public ::testing::Test {
 protected:
  void SetUp() override { prepareStandardStreams(); }
};

TEST_F(StandardStreams, ReadsEveryByteThenEndOfInputWhenTheWriterCloses) {
  // CR, CRLF, NUL and a missing final LF all pass through as data.
  const std::string sent = std::string("a\r\nb\rc\n\0d", 9) + std::string(200000, 'x') + "\r";
  OsPipe pipe;
  std::thread writer([&] {
    pipe.writeAll(sent);
    pipe.closeWriteEnd();
  });
  Drained got;
  {
    StandardStreamSwap swap(StandardStream::Input, pipe.readEnd());
    got = drainStdin(4096);
  }
  writer.join();
  EXPECT_EQ(got.bytes, sent);
  EXPECT_FALSE(got.last.failed) << got.last.error;
}

TEST_F(StandardStreams, AnUnreadableInputIsAFailureWithAMessage) {
  UnreadableHandle unreadable;
  ReadResult got;
  {
    StandardStreamSwap swap(StandardStream::Input, unreadable.get());
    std::string buffer(64, '\0');
    got = readStdin(buffer);
  }
  EXPECT_TRUE(got.failed);
  EXPECT_EQ(got.bytes, 0u);
  EXPECT_EQ(got.error.rfind("read /dev/stdin: ", 0), 0u) << got.error;
  EXPECT_GT(got.error.size(), std::string("read /dev/stdin: ").size());
  // The message ends up inside one log line.
  EXPECT_EQ(got.error.find_first_of("\r\n"), std::string::npos) << got.error;
}

TEST_F(StandardStreams, WritesLargeOutputWhole) {
  // Larger than any pipe buffer, so the write is taken in parts; LFs get no CR added.
  std::string sent;
  for (int i = 0; sent.size() < 3'000'000; ++i) sent += "{\"id\":\"" + std::to_string(i) + "\"}\n";
  OsPipe pipe;
  std::string received;
  std::thread reader([&] { received = pipe.readToEnd(); });
  WriteResult result;
  {
    StandardStreamSwap swap(StandardStream::Output, pipe.writeEnd());
    result = writeStdout(sent);
  }
  pipe.closeWriteEnd();
  reader.join();
  EXPECT_EQ(result.outcome, WriteOutcome::Written);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

TEST_F(StandardStreams, WritingToAClosedOutputFailsEveryTimeAsClosed) {
  OsPipe pipe;
  pipe.closeReadEnd();
  WriteResult first;
  WriteResult second;
  {
    StandardStreamSwap swap(StandardStream::Output, pipe.writeEnd());
    first = writeStdout("{\"id\":\"1\"}\n");
    second = writeStdout("x");
  }
  // The reader going away is told apart from other failures, and still has its message.
  EXPECT_EQ(first.outcome, WriteOutcome::Closed) << first.error;
  EXPECT_EQ(first.error.rfind("write /dev/stdout: ", 0), 0u) << first.error;
  EXPECT_GT(first.error.size(), std::string("write /dev/stdout: ").size());
  EXPECT_EQ(first.error.find_first_of("\r\n"), std::string::npos) << first.error;
  EXPECT_EQ(second.outcome, WriteOutcome::Closed);
  EXPECT_NE(second.error, "");
}

TEST_F(StandardStreams, WritingToAnUnwritableOutputIsAFailure) {
  OsPipe pipe;  // its read end cannot be written to
  WriteResult result;
  {
    StandardStreamSwap swap(StandardStream::Output, pipe.readEnd());
    result = writeStdout("x");
  }
  EXPECT_EQ(result.outcome, WriteOutcome::Failed);
  EXPECT_EQ(result.error.rfind("write /dev/stdout: ", 0), 0u) << result.error;
}

TEST_F(StandardStreams, ErrorStreamGetsTheBytesAndAClosedOneIsIgnored) {
  OsPipe pipe;
  {
    StandardStreamSwap swap(StandardStream::Error, pipe.writeEnd());
    writeStderr("Processing request 1 for a.go\n");
  }
  pipe.closeWriteEnd();
  EXPECT_EQ(pipe.readToEnd(), "Processing request 1 for a.go\n");

  // With nobody reading, the write must simply return: no signal, no hang.
  OsPipe closed;
  closed.closeReadEnd();
  StandardStreamSwap swap(StandardStream::Error, closed.writeEnd());
  writeStderr("JSON encode error: nobody reads\n");
}

// Recursion that the compiler cannot flatten: every level keeps a live frame.
int depth(int n) {
  volatile char frame[64] = {};
  if (n == 0) return frame[0];
  return depth(n - 1) + 1 + frame[n % 64];
}

TEST(RunWithLargeStack, ReturnsTheTaskResult) {
  EXPECT_EQ(runWithLargeStack(1 << 20, [] { return 42; }), 42);
  EXPECT_EQ(runWithLargeStack(1 << 20, [] { return 1; }), 1);
}

TEST(RunWithLargeStack, HoldsRecursionFarBeyondADefaultStack) {
  // About 100 bytes a level, so 1,000,000 levels need ~100 MiB: ten times a default Linux stack,
  // a hundred times the Windows one.
  constexpr int kLevels = 1'000'000;
  EXPECT_EQ(runWithLargeStack(size_t{512} << 20, [] { return depth(kLevels); }), kLevels);
}

}  // namespace
}  // namespace varnel::platform
