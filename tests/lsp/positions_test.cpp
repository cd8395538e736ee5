// Line starts, and positions converted to and from byte offsets in both encodings.
#include "lsp/positions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel::lsp {
namespace {

TEST(LineStarts, BreakAtLineFeedCarriageReturnLineFeedAndALoneCarriageReturn) {
  struct Case {
    std::string text;
    std::vector<syntax::Pos> starts;
  };
  for (const Case& c : std::vector<Case>{
           {"", {0}},
           {"a", {0}},
           {"a\n", {0, 2}},
           {"a\r\nb", {0, 3}},
           {"a\rb", {0, 2}},
           {"\r\r\n\n\r", {0, 1, 3, 4, 5}},
           {"a\n\rb\r", {0, 2, 3, 5}},
       }) {
    std::vector<syntax::Pos> starts{99};
    computeLineStarts(c.text, starts);
    EXPECT_EQ(starts, c.starts) << c.text;
  }
}

// "a😀é\r\n" then "x\r" then "" : U+1F600 is 4 bytes (2 UTF-16 units), é 2 bytes (1 unit).
const std::string kText = "a\xF0\x9F\x98\x80\xC3\xA9\r\nx\r";

struct Fixture {
  std::vector<syntax::Pos> starts;
  LinedText lines() const { return LinedText(kText, starts); }
  Fixture() { computeLineStarts(kText, starts); }
};

TEST(LinedText, OffsetsOfPositionsInEachEncoding) {
  const Fixture fixture;
  const LinedText lines = fixture.lines();
  ASSERT_EQ(lines.lineCount(), 3u);
  struct Case {
    Position position;
    std::optional<size_t> utf8;
    std::optional<size_t> utf16;
    std::optional<size_t> utf32;
  };
  for (const Case& c : std::vector<Case>{
           {{0, 0}, 0, 0, 0},
           {{0, 1}, 1, 1, 1},
           {{0, 2}, 1, 1, 5},   // UTF-8: inside the emoji, so at its start; UTF-16: inside the pair
           {{0, 3}, 1, 5, 7},   // UTF-16: after the emoji; UTF-32: after é, the line's end
           {{0, 4}, 1, 7, 7},   // UTF-16: after é, the line's end
           {{0, 5}, 5, 7, 7},   // UTF-8: after the emoji
           {{0, 6}, 5, 7, 7},   // UTF-8: inside é
           {{0, 7}, 7, 7, 7},   // the line's end, before its "\r\n"
           {{0, 99}, 7, 7, 7},  // past the end means the end
           {{1, 0}, 9, 9, 9},
           {{1, 5}, 10, 10, 10},  // before the lone "\r"
           {{2, 0}, 11, 11, 11},
           {{2, 3}, 11, 11, 11},
           {{3, 0}, 11, 11, 11},  // the line after the last: the end of the text
           {{3, 9}, 11, 11, 11},
           {{4, 0}, std::nullopt, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(lines.offsetOf(c.position, PositionEncoding::Utf8), c.utf8)
        << c.position.line << ":" << c.position.character;
    EXPECT_EQ(lines.offsetOf(c.position, PositionEncoding::Utf16), c.utf16)
        << c.position.line << ":" << c.position.character;
    EXPECT_EQ(lines.offsetOf(c.position, PositionEncoding::Utf32), c.utf32)
        << c.position.line << ":" << c.position.character;
  }
}

TEST(LinedText, PositionsOfOffsetsAndLineLengths) {
  const Fixture fixture;
  const LinedText lines = fixture.lines();
  struct Case {
    size_t offset;
    Position utf8;
    Position utf16;
    Position utf32;
  };
  for (const Case& c : std::vector<Case>{
           {0, {0, 0}, {0, 0}, {0, 0}},
           {1, {0, 1}, {0, 1}, {0, 1}},
           {5, {0, 5}, {0, 3}, {0, 2}},
           {7, {0, 7}, {0, 4}, {0, 3}},
           {8, {0, 7}, {0, 4}, {0, 3}},  // inside "\r\n": the line's end
           {9, {1, 0}, {1, 0}, {1, 0}},
           {10, {1, 1}, {1, 1}, {1, 1}},
           {11, {2, 0}, {2, 0}, {2, 0}},
       }) {
    EXPECT_EQ(lines.positionOf(c.offset, PositionEncoding::Utf8), c.utf8) << c.offset;
    EXPECT_EQ(lines.positionOf(c.offset, PositionEncoding::Utf16), c.utf16) << c.offset;
    EXPECT_EQ(lines.positionOf(c.offset, PositionEncoding::Utf32), c.utf32) << c.offset;
  }
  EXPECT_EQ(lines.lineLength(0, PositionEncoding::Utf8), 7u);
  EXPECT_EQ(lines.lineLength(0, PositionEncoding::Utf16), 4u);
  EXPECT_EQ(lines.lineLength(0, PositionEncoding::Utf32), 3u);
  EXPECT_EQ(lines.lineLength(1, PositionEncoding::Utf16), 1u);
  EXPECT_EQ(lines.lineLength(2, PositionEncoding::Utf16), 0u);
  EXPECT_EQ(lines.lineContent(0), "a\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(LinedText, InvalidBytesCountAsOneCharacter) {
  const std::string text = "\xFF\xF0\x9F\x98x";  // a stray byte, a cut-off sequence, x
  std::vector<syntax::Pos> starts;
  computeLineStarts(text, starts);
  const LinedText lines(text, starts);
  EXPECT_EQ(lines.lineLength(0, PositionEncoding::Utf16), 5u);
  EXPECT_EQ(lines.offsetOf({0, 4}, PositionEncoding::Utf16), 4u);
}

}  // namespace
}  // namespace varnel::lsp
