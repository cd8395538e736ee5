// How a ReadFile result on standard input is taken by the request loop on Windows.
#include "platform/read_outcome.h"

#include <gtest/gtest.h>

namespace varnel::platform {

// Names in failure messages instead of raw bytes.
void PrintTo(ReadOutcome outcome, std::ostream* os) {
  constexpr const char* kNames[] = {"data", "endOfInput", "failure"};
  *os << kNames[static_cast<int>(outcome)];
}

namespace {

struct ReadCase {
  const char* what;
  bool succeeded;
  std::uint32_t bytesRead;
  std::uint32_t lastError;
  ReadOutcome expected;
};

constexpr ReadCase kCases[] = {
    {"bytes arrived", true, 4096, 0, ReadOutcome::Data},
    {"one byte arrived", true, 1, 0, ReadOutcome::Data},
    {"0 bytes: writer gone (wine, files, consoles)", true, 0, 0, ReadOutcome::EndOfInput},
    {"ERROR_BROKEN_PIPE: writer gone (Windows pipes)", false, 0, 109, ReadOutcome::EndOfInput},
    {"ERROR_ACCESS_DENIED: handle not readable", false, 0, 5, ReadOutcome::Failure},
    {"ERROR_INVALID_HANDLE: no standard input", false, 0, 6, ReadOutcome::Failure},
    {"ERROR_INVALID_FUNCTION: a directory under wine", false, 0, 1, ReadOutcome::Failure},
    {"ERROR_NO_DATA: not an end of input for a reader", false, 0, 232, ReadOutcome::Failure},
    {"ERROR_OPERATION_ABORTED", false, 0, 995, ReadOutcome::Failure},
};

TEST(ReadOutcome, MapsEachReadFileResult) {
  for (const ReadCase& c : kCases) {
    EXPECT_EQ(classifyRead(c.succeeded, c.bytesRead, c.lastError), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace varnel::platform
