#include "syntax/line_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "syntax/buffer_trim.h"

namespace varnel::syntax {
namespace {

// Lines and columns beyond this are refused, as the Go toolchain does.
constexpr int64_t kMaxLineOrColumn = (int64_t{1} << 30) - 1;

// If `text` ends in ":" followed by a non-empty run of decimal digits, returns the value of
// those digits (saturated above kMaxLineOrColumn, so long runs cannot overflow) and sets
// `colon` to the offset of that ":".
std::optional<int64_t> trailingNumber(std::string_view text, size_t& colon) {
  const size_t found = text.rfind(':');
  if (found == std::string_view::npos || found + 1 == text.size()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text.substr(found + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kMaxLineOrColumn + 1);
  }
  colon = found;
  return value;
}

bool inRange(int64_t n) {
  return n >= 1 && n <= kMaxLineOrColumn;
}

}  // namespace

std::optional<int64_t> parseLineDirective(std::string_view text) {
  size_t colon = 0;
  const auto last = trailingNumber(text, colon);
  if (!last) return std::nullopt;
  size_t before = 0;
  if (const auto line = trailingNumber(text.substr(0, colon), before)) {
    // file:line:column
    if (!inRange(*line) || !inRange(*last)) return std::nullopt;
    return *line;
  }
  // file:line (the file name may hold colons of its own)
  if (!inRange(*last)) return std::nullopt;
  return *last;
}

void LineTable::reset(std::string_view src) {
  src_ = src;
  lineStarts_.clear();
  directives_.clear();
  lineStarts_.push_back(0);
  const char* const begin = src.data();
  const char* const end = begin + src.size();
  for (const char* p = begin; p < end;) {
    const void* newline = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!newline) break;
    p = static_cast<const char*>(newline) + 1;
    lineStarts_.push_back(static_cast<Pos>(p - begin));
  }
}

void LineTable::releaseStorageOver(size_t keptBytes) {
  syntax::releaseStorageOver(lineStarts_, keptBytes);
  syntax::releaseStorageOver(directives_, keptBytes);
}

void LineTable::addDirective(Pos from, int64_t line) {
  // A numbering that would start at the very end of the text has nothing to number.
  if (from >= src_.size()) return;
  directives_.push_back({from, line});
}

int64_t LineTable::physicalLine(Pos pos) const {
  // The line is the number of line starts at or before pos.
  return std::upper_bound(lineStarts_.begin(), lineStarts_.end(), pos) - lineStarts_.begin();
}

int64_t LineTable::line(Pos pos) const {
  const auto after = std::upper_bound(directives_.begin(), directives_.end(), pos,
                                      [](Pos p, const Directive& d) { return p < d.from; });
  if (after == directives_.begin()) return physicalLine(pos);
  const Directive& d = *std::prev(after);
  return d.line + physicalLine(pos) - physicalLine(d.from);
}

}  // namespace varnel::syntax
