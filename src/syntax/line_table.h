// The position table: maps a byte offset of one text to its 1-based line number, with the
// text's line directives applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "token.h"

namespace varnel::syntax {

// Reads the text of a line directive comment, without its "//line " or "/*line " prefix (and,
// for the general-comment form, without the closing "*/"; for the line-comment form without a
// carriage return before the line end). Returns the line number the directive sets, or nothing
// when the text is no valid directive (no trailing ":N", a line or column of 0, not decimal, or
// above 2^30-1).
std::optional<int64_t> parseLineDirective(std::string_view text);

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
