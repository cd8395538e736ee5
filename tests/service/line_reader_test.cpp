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
  while (auto line = reader.next()) outcome.lines.emplace_back(line->data(), line->size());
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

std::optional<std::string> text(std::optional<std::span<char>> line) {
  if (!line) return std::nullopt;
  return std::string(line->data(), line->size());
}

TEST(LineReader, ReadsOnlyWhenNoCompleteLineIsBuffered) {
  ScriptedSource source{"a\nb\n"};
  LineReader reader([&source](std::span<char> b) { return source(b); });
  EXPECT_EQ(text(reader.next()), "a");
  EXPECT_EQ(text(reader.next()), "b");
  EXPECT_EQ(source.calls, 1u);
  EXPECT_EQ(text(reader.next()), std::nullopt);
  EXPECT_EQ(text(reader.next()), std::nullopt);
  EXPECT_EQ(source.calls, 2u);  // the end of input is not read twice
}

// The decoder rewrites each line where it lies, and the request record may still view the line
// before: that one must stay intact while the next is read, whatever moves and growth of the
// buffer that takes. Lines of many lengths, arriving in reads of several sizes, each one
// scribbled over once it has been handed out.
TEST(LineReader, TheLineBeforeStaysIntactWhileTheNextIsRead) {
  std::vector<std::string> lines;
  std::string input;
  for (size_t i = 0; i < 400; ++i) {
    const size_t length = (i * 7919) % (i % 50 == 49 ? 300'000 : 3'000);
    lines.push_back(std::string(length, static_cast<char>('a' + i % 26)) + std::to_string(i));
    input += lines.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  for (size_t chunk : {size_t{1'000}, size_t{65'536}, size_t{1} << 20}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ScriptedSource source(input, chunk);
    LineReader reader([&source](std::span<char> b) { return source(b); }, 4'096);
    std::optional<std::span<char>> before;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::optional<std::span<char>> line = reader.next();
      ASSERT_TRUE(line.has_value()) << i;
      ASSERT_EQ(text(line), lines[i]) << i;
      if (before) {
        ASSERT_EQ(text(before), std::string(before->size(), '#')) << "the line before " << i;
      }
      std::fill(line->begin(), line->end(), '#');
      before = line;
    }
    EXPECT_EQ(text(reader.next()), std::nullopt);
    EXPECT_FALSE(reader.failed());
  }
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
