// The tokens of one text, as the scanner leaves them for the parser: a kind and a start offset
// per token, five bytes in all (dense texts hold up to a token per byte, and the array lives
// beside the parser's nodes). A token's end is not stored: fixed spellings give it, and the
// tokens of varying length (names, literals) are scanned again when it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "syntax/scanner_chars.h"
#include "syntax/token.h"

namespace varnel::syntax {

namespace detail {
class Scanner;
}

// Index of a token in a TokenArray.
using TokenIndex = size_t;

// The tokens of one text, ending with exactly one Tok::Eof at the end of the text; automatic
// semicolons sit in place. Reusable: each tokenize refills it, keeping its storage.
class TokenArray {
 public:
  size_t size() const { return size_; }
  // The text the tokens are of.
  std::string_view source() const { return src_; }

  Tok kind(TokenIndex i) const { return kinds_[i]; }
  Pos start(TokenIndex i) const { return starts_[i]; }
  // A semicolon inserted at a line end, a general comment spanning one, or the end of the text
  // (an empty token); a written one starts at its ';'.
  bool autoSemicolon(TokenIndex i) const {
    return kinds_[i] == Tok::Semicolon && (starts_[i] >= src_.size() || src_[starts_[i]] != ';');
  }
  // The offset just past the token.
  Pos end(TokenIndex i) const {
    const Tok kind = kinds_[i];
    const Pos start = starts_[i];
    if (const uint8_t length = vocabulary::kFixedLength[static_cast<size_t>(kind)]; length != 0) {
      return start + (kind == Tok::Semicolon && autoSemicolon(i) ? 0 : length);
    }
    if (kind == Tok::Ident) {  // the commonest by far: its ASCII run inline
      const Pos end =
          scan::asciiIdentifierEnd(src_.data(), start + 1, static_cast<Pos>(src_.size()));
      if (end >= src_.size() || static_cast<unsigned char>(src_[end]) < 0x80) return end;
    }
    return scanEndAgain(kind, start);
  }
  // The whole token, for tests and checks.
  Token token(TokenIndex i) const { return {kind(i), autoSemicolon(i), start(i), end(i)}; }

  // The "}" that closes the "{" at `open` (braces balanced in between), looked for no further
  // than `limit`: `limit` when it does not come before. The search costs the tokens it
  // crosses, which a caller skipping the block consumes.
  TokenIndex closingBrace(TokenIndex open, TokenIndex limit) const;

  // Frees the storage when it holds more than `keptBytes`, so an outsized text does not keep
  // its memory once its tokens are no longer needed.
  void releaseStorageOver(size_t keptBytes);

 private:
  friend class detail::Scanner;
  // The end of a token of varying length (a name with non-ASCII letters, a number, a rune or
  // string literal, an illegal character), scanned again from its start.
  Pos scanEndAgain(Tok kind, Pos start) const;

  // Written by the scanner through raw cursors: storage for the most tokens a text can hold,
  // handed out uninitialised, so only the part a text fills is ever touched.
  std::unique_ptr<Tok[]> kinds_;
  std::unique_ptr<Pos[]> starts_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::string_view src_;
};

// Checks a token array of `src`, for tests and fuzzers: tokens inside the text, starting at
// strictly increasing offsets without overlapping (only the Eof may share the offset of an
// inserted semicolon at the end), inserted semicolons empty, exactly one Eof, last, at the end
// of the text. Empty when all holds, else the first fault.
std::string findTokenFault(std::string_view src, const TokenArray& tokens);

}  // namespace varnel::syntax
