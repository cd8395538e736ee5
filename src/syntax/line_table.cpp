#include "syntax/line_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "storage/reused_buffers.h"

namespace varnel::syntax {
namespace {

// Lines and columns beyond this are refused, as the Go toolchain does.
constexpr int64_t kMaxLineOrColumn = (int64_t{1} << 30) - 1;

// The value of a non-empty run of decimal digits that fits 64 bits; nothing for anything else
// (a sign, an underscore, a blank, or too many digits).
std::optional<uint64_t> decimalNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The toolchain takes the number as a signed 64-bit value and refuses only 0 and values above
// the maximum, so numbers from 2^63 on, negative once wrapped, pass.
bool inRange(uint64_t number) {
  const auto value = static_cast<int64_t>(number);
  return value != 0 && value <= kMaxLineOrColumn;
}

DirectiveReading invalid(ErrorCode code, size_t at) {
  return {std::nullopt, code, at};
}

}  // namespace

DirectiveReading parseLineDirective(std::string_view text) {
  const size_t lastColon = text.rfind(':');
  if (lastColon == std::string_view::npos) return {};
  const size_t lastAt = lastColon + 1;
  const std::optional<uint64_t> last = decimalNumber(text.substr(lastAt));
  if (!last) return invalid(ErrorCode::InvalidLineNumber, lastAt);
  const std::string_view head = text.substr(0, lastColon);
  const size_t middleColon = head.rfind(':');
  if (middleColon != std::string_view::npos) {
    const size_t middleAt = middleColon + 1;
    if (const std::optional<uint64_t> line = decimalNumber(head.substr(middleAt))) {
      // file:line:column
      if (!inRange(*last)) return invalid(ErrorCode::InvalidColumnNumber, lastAt);
      if (!inRange(*line)) return invalid(ErrorCode::InvalidLineNumber, middleAt);
      return {static_cast<int64_t>(*line)};
    }
  }
  if (!inRange(*last)) return invalid(ErrorCode::InvalidLineNumber, lastAt);
  return {static_cast<int64_t>(*last)};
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
  storage::releaseStorageOver(lineStarts_, keptBytes);
  storage::releaseStorageOver(directives_, keptBytes);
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
