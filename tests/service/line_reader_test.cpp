#include "service/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace varnel::service {
namespace {

// Feeds `input` in reads of at most `chunk` bytes, then ends, or fails with `failure` if set.
struct ScriptedSource {
  explicit ScriptedSource(std::string in, size_t chunkBytes = 1 << 20, std::string failWith = {})
      : input(std::move(in)), chunk(chunkBytes), failure(std::move(failWith)) {}

  std::string input;
  size_t chunk;
  std::string failure;
  size_t offset = 0;
  size_t calls = 0;

  platform::ReadResult operator()(std::span<char> buffer) {
    ++calls;
    if (offset == input.size()) {
      if (!failure.empty()) return {0, true, failure};
      return {};
    }
    const size_t n = std::min({chunk, buffer.size(), input.size() - offset});
    std::memcpy(buffer.data(), input.data() + offset, n);
    offset += n;
    return {n, false, {}};
  }
};

struct Outcome {
  std::vector<std::string> lines;
  bool failed = false;
  std::string error;
};

Outcome readAll(LineReader& reader) {
  Outcome outcome;
  while (auto line = reader.next()) outcome.lines.emplace_back(*line);
  outcome.failed = reader.failed();
  outcome.error = reader.error();
  return outcome;
}

Outcome readAll(ScriptedSource source) {
  LineReader reader([&source](std::span<char> b) { return source(b); });
  return readAll(reader);
}

using Lines = std::vector<std::string>;

struct FramingCase {
  std::string input;
  Lines expected;
};

TEST(LineReader, FramesLinesAtLineFeeds) {
  const FramingCase cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},        // final unterminated line answered
      {"a\r\nb\r\n", {"a", "b"}},  // CRLF
      {"a\r\nb\r", {"a", "b"}},    // CR before the end of input removed
      {"a\n\r", {"a", ""}},        // a final lone CR is an empty line
      {"a\r\r\n", {"a\r"}},        // only one CR is removed
      {"\ra\rb\n", {"\ra\rb"}},    // CRs elsewhere stay
      {" \t\n", {" \t"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const FramingCase& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{1} << 20}) {
      const Outcome got = readAll(ScriptedSource(c.input, chunk));
      EXPECT_EQ(got.lines, c.expected) << "input: " << c.input << " chunk " << chunk;
      EXPECT_FALSE(got.failed);
    }
  }
}

TEST(LineReader, ManyOneByteReadsAcrossBufferGrowth) {
  // Lines longer than the initial buffer, with CRLF split over reads, arriving one byte at a time.
  const std::string longLine(200'000, 'x');
  ScriptedSource source{"short\r\n" + longLine + "\r\n" + longLine + "y\nend", 1};
  LineReader reader([&source](std::span<char> b) { return source(b); });
  const Outcome got = readAll(reader);
  EXPECT_EQ(got.lines, (Lines{"short", longLine, longLine + "y", "end"}));
  EXPECT_FALSE(got.failed);
  EXPECT_EQ(source.calls, source.input.size() + 1);  // one byte per read, then the end
  EXPECT_EQ(reader.bufferSize(), 262'144u);          // 65,536 doubled twice
}

TEST(LineReader, ReadsOnlyWhenNoCompleteLineIsBuffered) {
  ScriptedSource source{"a\nb\n"};
  LineReader reader([&source](std::span<char> b) { return source(b); });
  EXPECT_EQ(reader.next(), "a");
  EXPECT_EQ(reader.next(), "b");
  EXPECT_EQ(source.calls, 1u);
  EXPECT_EQ(reader.next(), std::nullopt);
  EXPECT_EQ(reader.next(), std::nullopt);
  EXPECT_EQ(source.calls, 2u);  // the end of input is not read twice
}

TEST(LineReader, ReadFailureHandsOutBufferedLinesFirst) {
  struct Case {
    std::string input;
    Lines expected;
  };
  const Case cases[] = {
      {"a\nb\nrest", {"a", "b", "rest"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r", {"a"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const Outcome got =
        readAll(ScriptedSource(c.input, 1 << 20, "read /dev/stdin: is a directory"));
    EXPECT_EQ(got.lines, c.expected) << c.input;
    EXPECT_TRUE(got.failed);
    EXPECT_EQ(got.error, "read /dev/stdin: is a directory");
  }
}

TEST(LineReader, LineLengthLimitCountsTheCarriageReturn) {
  struct Case {
    size_t length;       // bytes before the terminator
    std::string ending;  // "\n" or "\r\n" (another line follows), "" or "\r" (the input ends)
    bool accepted;
  };
  const Case cases[] = {
      {kMaxLineBuffer - 1, "\n", true},   {kMaxLineBuffer, "\n", false},
      {kMaxLineBuffer - 2, "\r\n", true}, {kMaxLineBuffer - 1, "\r\n", false},
      {kMaxLineBuffer - 1, "", true},     {kMaxLineBuffer, "", false},
      {kMaxLineBuffer - 2, "\r", true},   {kMaxLineBuffer - 1, "\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes, ending size " +
                 std::to_string(c.ending.size()));
    const bool lineFollows = c.ending.ends_with('\n');
    std::string input =
        "first\n" + std::string(c.length, 'x') + c.ending + (lineFollows ? "after\n" : "");
    LineReader reader([source = ScriptedSource(std::move(input), 1 << 16)](
                          std::span<char> b) mutable { return source(b); });
    const Outcome got = readAll(reader);
    EXPECT_LE(reader.bufferSize(), kMaxLineBuffer);
    ASSERT_FALSE(got.lines.empty());
    EXPECT_EQ(got.lines[0], "first");
    if (c.accepted) {
      ASSERT_EQ(got.lines.size(), lineFollows ? 3u : 2u);
      EXPECT_EQ(got.lines[1], std::string(c.length, 'x'));
      if (lineFollows) {
        EXPECT_EQ(got.lines[2], "after");
      }
      EXPECT_FALSE(got.failed);
    } else {
      EXPECT_EQ(got.lines.size(), 1u);  // the long line is dropped and nothing after it is read
      EXPECT_TRUE(got.failed);
      EXPECT_NE(got.error.find("too long"), std::string::npos) << got.error;
    }
  }
}

}  // namespace
}  // namespace varnel::service
