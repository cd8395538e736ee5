#include "syntax/line_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "syntax/scanner.h"

namespace varnel::syntax {
namespace {

// --- Reading a directive's text --------------------------------------------------------------

// What parseLineDirective should read, the error as its message.
struct ExpectedReading {
  std::optional<int64_t> line;
  const char* error = nullptr;
  size_t errorAt = 0;
};

struct DirectiveText {
  const char* text;
  ExpectedReading reading;
};

void PrintTo(const DirectiveText& row, std::ostream* os) {
  *os << testing::PrintToString(row.text);
}

class ParseLineDirectiveTest : public testing::TestWithParam<DirectiveText> {};

TEST_P(ParseLineDirectiveTest, ReadsFromTheBack) {
  const DirectiveReading reading = parseLineDirective(GetParam().text);
  const ExpectedReading& expected = GetParam().reading;
  EXPECT_EQ(reading.line, expected.line);
  EXPECT_STREQ(reading.error ? errorMessage(*reading.error) : nullptr, expected.error);
  EXPECT_EQ(reading.errorAt, expected.errorAt);
}

constexpr const char* kBadLine = "invalid line number";
constexpr const char* kBadColumn = "invalid column number";

// One row per shape, each checked against the Go toolchain (gofmt -e and go/parser).
const DirectiveText kDirectiveTexts[] = {
    // Valid: the number after the last colon, or the one before it when both are numbers.
    {"foo.go:10", {10}},
    {"foo.go:10:5", {10}},  // file:line:column
    {":10", {10}},          // empty file name
    {":10:2", {10}},
    {"C:\\a\\b.go:10", {10}},  // the file name holds a colon
    {"C:\\a\\b.go:10:3", {10}},
    {"a:b:7", {7}},                          // "a:b" is no number: it is part of the file name
    {"f:1:2:3", {2}},                        // file "f:1", line 2, column 3
    {"f:0:2:3", {2}},                        // only the last two numbers are line and column
    {"a:0x10:5", {5}},                       // "0x10" is no decimal number: file "a:0x10"
    {"foo.go::5", {5}},                      // file "foo.go:"
    {"5:10", {10}},                          // file "5"
    {" foo.go:10", {10}},                    // file " foo.go"
    {"foo.go:010", {10}},                    // leading zeros
    {"foo.go:1073741823", {1073741823}},     // 2^30-1, the largest line
    {"foo.go:7:1073741823", {7}},            // ... and the largest column
    {"foo.go:18446744073709551617:1", {1}},  // too long for 64 bits: part of the file name
    // Numbers from 2^63 to 2^64-1 wrap to negative values, which pass the range check.
    {"foo.go:18446744073709551615", {-1}},
    {"foo.go:9223372036854775808", {std::numeric_limits<int64_t>::min()}},
    {"foo.go:18446744073709551615:5", {-1}},
    {"foo.go:7:18446744073709551615", {7}},
    // No colon: no directive, and no error.
    {"", {}},
    {"foo.go", {}},
    {"10", {}},
    // The text after the last colon is no 64-bit decimal number.
    {"foo.go:", {std::nullopt, kBadLine, 7}},
    {":", {std::nullopt, kBadLine, 1}},
    {"foo.go:10:", {std::nullopt, kBadLine, 10}},
    {"foo.go:x10", {std::nullopt, kBadLine, 7}},
    {"a:0x10", {std::nullopt, kBadLine, 2}},
    {"foo.go:+5", {std::nullopt, kBadLine, 7}},
    {"foo.go:-1", {std::nullopt, kBadLine, 7}},
    {"foo.go:10 ", {std::nullopt, kBadLine, 7}},   // trailing blank
    {"foo.go:10\n", {std::nullopt, kBadLine, 7}},  // a /*line comment over two lines
    {"foo.go:1_0", {std::nullopt, kBadLine, 7}},
    {"foo.go:5:abc", {std::nullopt, kBadLine, 9}},
    {"foo.go:18446744073709551616", {std::nullopt, kBadLine, 7}},  // 2^64
    {"foo.go:5:99999999999999999999", {std::nullopt, kBadLine, 9}},
    // A line out of range: 0, or above 2^30-1.
    {"foo.go:0", {std::nullopt, kBadLine, 7}},
    {":0", {std::nullopt, kBadLine, 1}},
    {"foo.go:0:5", {std::nullopt, kBadLine, 7}},
    {"foo.go:1073741824", {std::nullopt, kBadLine, 7}},
    {"foo.go:1073741824:1", {std::nullopt, kBadLine, 7}},
    {"foo.go:9223372036854775807", {std::nullopt, kBadLine, 7}},
    // A column out of range; it is checked before the line.
    {"foo.go:10:0", {std::nullopt, kBadColumn, 10}},
    {"foo.go:1:00", {std::nullopt, kBadColumn, 9}},
    {"foo.go:1:1073741824", {std::nullopt, kBadColumn, 9}},
    {"foo.go:5:4294967296", {std::nullopt, kBadColumn, 9}},
    {"foo.go:0:0", {std::nullopt, kBadColumn, 9}},
};
INSTANTIATE_TEST_SUITE_P(Texts, ParseLineDirectiveTest, testing::ValuesIn(kDirectiveTexts));

// --- Physical lines --------------------------------------------------------------------------

struct Physical {
  const char* src;
  Pos pos;
  int64_t line;
};

void PrintTo(const Physical& row, std::ostream* os) {
  *os << testing::PrintToString(row.src) << " at " << row.pos;
}

class PhysicalLineTest : public testing::TestWithParam<Physical> {};

TEST_P(PhysicalLineTest, CountsLineEnds) {
  const LineTable lines(GetParam().src);
  EXPECT_EQ(lines.physicalLine(GetParam().pos), GetParam().line);
  EXPECT_EQ(lines.line(GetParam().pos), GetParam().line);  // no directive: the same
}

const Physical kPhysical[] = {
    {"", 0, 1},                       // empty text: its end is on line 1
    {"abc", 0, 1},    {"abc", 3, 1},  // no final line end
    {"a\nb", 1, 1},                   // the '\n' belongs to its line
    {"a\nb", 2, 2},   {"a\nb", 3, 2},
    {"a\n", 2, 2},     // after a final line end, the end of the text is on the next line
    {"a\r\nb", 1, 1},  // CRLF: one line end
    {"a\r\nb", 2, 1}, {"a\r\nb", 3, 2},
    {"a\rb", 2, 1},  // a lone CR ends no line
    {"\n\n\n", 2, 3}, {"\n\n\n", 3, 4},
};
INSTANTIATE_TEST_SUITE_P(Lines, PhysicalLineTest, testing::ValuesIn(kPhysical));

// --- Directives applied by the scanner -------------------------------------------------------

struct Renumbered {
  std::string src;
  const char* marker;  // the first occurrence of this text is the position asked about
  int64_t line;
};

void PrintTo(const Renumbered& row, std::ostream* os) {
  *os << testing::PrintToString(row.src) << " at " << row.marker;
}

class LineDirectiveTest : public testing::TestWithParam<Renumbered> {};

TEST_P(LineDirectiveTest, RenumbersTheLinesAfterIt) {
  const Renumbered& row = GetParam();
  const std::string_view src = row.src;
  LineTable lines(src);
  ErrorList errors;
  Scanner scanner(src, lines, errors);
  while (scanner.next().kind != Tok::Eof) {
  }
  const size_t pos = src.find(row.marker);
  ASSERT_NE(pos, std::string_view::npos) << row.marker;
  EXPECT_EQ(lines.line(static_cast<Pos>(pos)), row.line) << testing::PrintToString(row.src);
}

const Renumbered kRenumbered[] = {
    // //line in the first column numbers the next line.
    {"//line foo.go:100\nX", "X", 100},
    {"a\n//line foo.go:100\nb\nX", "X", 101},
    {"//line foo.go:100\nX", "//", 1},               // the comment's own line keeps its number
    {"//line foo.go:100:5\nX", "X", 100},            // with a column
    {"//line :100\nX", "X", 100},                    // empty file name
    {"//line C:\\x.go:100\nX", "X", 100},            // file name with a colon
    {"\xEF\xBB\xBF//line foo.go:100\nX", "X", 100},  // first column after a byte-order mark
    {"//line foo.go:100\r\nX", "X", 100},            // the CR before the line end is no part of it
    {"//line foo.go:100\r\n\r\nX", "X", 101},
    // ... but not elsewhere on a line.
    {" //line foo.go:100\nX", "X", 2},
    {"x //line foo.go:100\nX", "X", 2},
    {"\t//line foo.go:100\nX", "X", 2},
    // Exact prefix only.
    {"//linefoo.go:100\nX", "X", 2},
    {"// line foo.go:100\nX", "X", 2},
    {"//Line foo.go:100\nX", "X", 2},
    {"/* line foo.go:100*/X", "X", 1},
    // /*line anywhere: the numbering starts right after "*/", on the same line.
    {"/*line foo.go:100*/X", "X", 100},
    {"a /*line foo.go:100*/ X\nY", "X", 100},
    {"a /*line foo.go:100*/ X\nY", "Y", 101},
    {"a /*line foo.go:100*/ X\nY", "a", 1},
    {"/*line foo.go:100:2*/\n\nX", "X", 102},
    {"x := 1 /*line foo.go:100*/ + 2\nX", "X", 101},
    // Invalid texts are ignored.
    {"//line foo.go:0\nX", "X", 2},
    {"//line foo.go\nX", "X", 2},
    {"//line foo.go:1073741824\nX", "X", 2},
    {"//line foo.go:10:0\nX", "X", 2},
    {"/*line foo.go:abc*/X", "X", 1},
    {"/*line foo.go:10*", "*", 1},  // unterminated: no directive
    // Each directive holds until the next one.
    {"//line a:10\nX\n//line b:50\nY\nZ", "X", 10},
    {"//line a:10\nX\n//line b:50\nY\nZ", "Y", 50},
    {"//line a:10\nX\n//line b:50\nY\nZ", "Z", 51},
    {"//line a:10\nX\n//line b:0\nY\nZ", "Z", 13},  // an invalid one does not interrupt
    {"/*line a:10*//*line b:20*/X", "X", 20},
    // Not a comment: inside a raw string it is text.
    {"`\n//line f:10\n`\nX", "X", 4},
    {"\"/*line f:10*/\" X", "X", 1},
    // A directive whose numbering would start at the very end of the text has no effect.
    {"a\n//line foo.go:100", "a", 1},
    {"a\n//line foo.go:100\n", "a", 1},
};
INSTANTIATE_TEST_SUITE_P(Directives, LineDirectiveTest, testing::ValuesIn(kRenumbered));

// --- Invalid directives are lexical errors ----------------------------------------------------

struct ScannedDirective {
  std::string src;
  std::optional<Pos> errorAt;  // where the one error is reported; nothing when there is none
};

void PrintTo(const ScannedDirective& row, std::ostream* os) {
  *os << testing::PrintToString(row.src);
}

class DirectiveErrorTest : public testing::TestWithParam<ScannedDirective> {};

TEST_P(DirectiveErrorTest, ReportedAtTheFaultyNumber) {
  const ScannedDirective& row = GetParam();
  LineTable lines(row.src);
  ErrorList errors;
  Scanner scanner(row.src, lines, errors);
  while (scanner.next().kind != Tok::Eof) {
  }
  if (!row.errorAt) {
    EXPECT_TRUE(errors.empty()) << errors.kept().front().message();
    return;
  }
  ASSERT_EQ(errors.count(), 1u);
  EXPECT_EQ(errors.kept().front().pos, *row.errorAt);
  // The invalid directive changes no line number.
  EXPECT_EQ(lines.line(static_cast<Pos>(row.src.size())),
            lines.physicalLine(static_cast<Pos>(row.src.size())));
}

const ScannedDirective kScannedDirectives[] = {
    {"//line x.go:0\nX", 12},
    {"//line x.go:abc\nX", 12},
    {"//line x.go:5:0\nX", 14},
    {"//line x.go:1073741824\nX", 12},
    {"//line x.go:0", 12},                 // at the end of the text
    {"//line x.go:0\r\nX", 12},            // the CR before the line end is dropped
    {"//line x.go:10\r\r\nX", 12},         // ... but only one
    {"\xEF\xBB\xBF//line x.go:0\nX", 15},  // first column after a byte-order mark
    {"/*line x.go:0*/X", 12},
    {"a /*line x.go:0*/ X", 14},  // anywhere on a line
    {"/*line x.go:10\n*/X", 12},  // the line end is part of the number
    {"/*line x.go:10\r*/X", 12},
    {"//line x.go\nX", std::nullopt},  // no colon: a plain comment
    {"//line \nX", std::nullopt},
    {"/*line */X", std::nullopt},
    {"//line x.go:1073741823\nX", std::nullopt},  // valid
    {" //line x.go:0\nX", std::nullopt},          // not at the start of a line
    {"// line x.go:0\nX", std::nullopt},          // not the directive prefix
    {"//line\tx.go:0\nX", std::nullopt},
    {"/*linex.go:0*/X", std::nullopt},
    {"`\n//line x.go:0\n`", std::nullopt},  // text of a raw string
};
INSTANTIATE_TEST_SUITE_P(Directives, DirectiveErrorTest, testing::ValuesIn(kScannedDirectives));

TEST(LineTableTest, DirectiveAtTheEndOfTheTextIsIgnored) {
  const std::string_view src = "a\n//line foo.go:100\n";
  LineTable lines(src);
  lines.addDirective(static_cast<Pos>(src.size()), 100);
  EXPECT_EQ(lines.line(static_cast<Pos>(src.size())), 3);
  ErrorList errors;
  Scanner scanner(src, lines, errors);
  while (scanner.next().kind != Tok::Eof) {
  }
  EXPECT_EQ(lines.line(static_cast<Pos>(src.size())), 3);
}

TEST(LineTableTest, DirectiveBeforeTheEndAppliesUpToIt) {
  const std::string_view src = "a\n/*line foo.go:100*/\n";
  LineTable lines(src);
  ErrorList errors;
  Scanner scanner(src, lines, errors);
  while (scanner.next().kind != Tok::Eof) {
  }
  EXPECT_EQ(lines.line(static_cast<Pos>(src.size())), 101);
  EXPECT_EQ(lines.physicalLine(static_cast<Pos>(src.size())), 3);
}

}  // namespace
}  // namespace varnel::syntax
