// Positions as a language client counts them: 0-based lines broken at "\n", "\r\n" and a lone
// "\r", and characters counted in the encoding agreed at initialisation (UTF-8 bytes, UTF-16
// code units or UTF-32 code points). Everything here converts between those and byte offsets in
// the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/token.h"

namespace varnel::lsp {

enum class PositionEncoding { Utf8, Utf16, Utf32 };

// The encoding's name as positionEncodings and positionEncoding spell it ("utf-16").
std::string_view positionEncodingName(PositionEncoding encoding);
// The encoding of that name, if the server knows it.
std::optional<PositionEncoding> positionEncodingNamed(std::string_view name);

// A position as the protocol gives it.
struct Position {
  uint64_t line = 0;
  uint64_t character = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
};

// Fills `starts` (cleared first) with the byte offset where each line of `text` starts: 0, then
// the offset after each line break. A text of n breaks has n + 1 lines, the last one possibly
// empty.
void computeLineStarts(std::string_view text, std::vector<syntax::Pos>& starts);

// A text together with its line starts (as computeLineStarts gives them): the two views must
// outlive it.
class LinedText {
 public:
  LinedText(std::string_view text, std::span<const syntax::Pos> lineStarts)
      : text_(text), starts_(lineStarts) {}

  size_t lineCount() const { return starts_.size(); }
  // The bytes of line `line` (< lineCount()), without its line break.
  std::string_view lineContent(size_t line) const;
  // The byte offset of `position`. A character past the line's end means the line's end; one
  // inside a character (inside a UTF-16 surrogate pair or a UTF-8 sequence) means that
  // character's start. The line just past the last one means the end of the text; nothing for a
  // line beyond that.
  std::optional<size_t> offsetOf(Position position, PositionEncoding encoding) const;
  // The length of line `line` (< lineCount()), without its break, in characters of `encoding`:
  // the character at its end.
  uint64_t lineLength(size_t line, PositionEncoding encoding) const;
  // The position of byte `offset` (at most the text's size); an offset inside a line break is
  // its line's end.
  Position positionOf(size_t offset, PositionEncoding encoding) const;

 private:
  std::string_view text_;
  std::span<const syntax::Pos> starts_;
};

}  // namespace varnel::lsp
