// The position table: maps a byte offset of one text to its 1-based line number, with the
// text's line directives applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "errors.h"
#include "token.h"

namespace varnel::syntax {

// What the text of a comment of the line directive form says.
struct DirectiveReading {
  // The line number the directive gives the text after it; nothing when the text is no
  // directive or an invalid one.
  std::optional<int64_t> line;
  // For an invalid directive, the lexical error it is (InvalidLineNumber or
  // InvalidColumnNumber) and the offset in the text of the number at fault.
  std::optional<ErrorCode> error = std::nullopt;
  size_t errorAt = 0;
};

// Reads the text of a line directive comment, without its "//line " or "/*line " prefix (and,
// for the general-comment form, without the closing "*/"; for the line-comment form without a
// carriage return before the line end), the way the Go toolchain does. A text without ":" is
// no directive. The text after the last ":" must be a decimal number that fits 64 bits, else
// the line number is invalid. When the text between the last two colons is such a number too,
// the directive is "file:line:column", otherwise "file:line" (the file name may hold colons).
// A column, then a line, of 0 or above 2^30-1 is invalid. Like the toolchain, numbers from
// 2^63 on wrap to negative values, which are not refused: such a line is a negative number.
DirectiveReading parseLineDirective(std::string_view text);

class LineTable {
 public:
  // A table of no text yet: reset() gives it one.
  LineTable() = default;
  // Indexes the line starts of `src`, which must outlive the table.
  explicit LineTable(std::string_view src) { reset(src); }

  // Makes this the fresh table of `src` (which must outlive it), reusing the storage of the
  // text it had before.
  void reset(std::string_view src);

  // Frees the storage when it holds more than `keptBytes` (after an outsized text, whose
  // table is no longer needed); the table must be reset before its next use.
  void releaseStorageOver(size_t keptBytes);

  // Records that, from byte offset `from` on, the line at `from` is numbered `line` and each
  // later physical line adds one (until the next directive). Directives must be added in
  // increasing order of `from`. A directive starting at the very end of the text is ignored.
  void addDirective(Pos from, int64_t line);

  // The 1-based line of the byte at `pos` (pos may equal the text size: the end of the text).
  int64_t line(Pos pos) const;

  // The 1-based physical line of `pos`, ignoring directives.
  int64_t physicalLine(Pos pos) const;

 private:
  struct Directive {
    Pos from;
    int64_t line;
  };
  std::string_view src_;
  std::vector<Pos> lineStarts_;  // offset of the first byte of each physical line
  std::vector<Directive> directives_;
};

}  // namespace varnel::syntax
