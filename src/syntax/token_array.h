// The tokens of one text, as the scanner leaves them for the parser: a kind and a start offset
// per token, five bytes in all (dense texts hold up to a token per byte, and the array lives
// beside the parser's nodes). A token's end is not stored: fixed spellings give it, and the
// tokens of varying length (names, literals) are scanned again when it is asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

  Tok kind(TokenIndex i) const { return kCodeFacts[codes_[i]].kind; }
  Pos start(TokenIndex i) const { return starts_[i]; }
  // A semicolon inserted at a line end, a general comment spanning one, or the end of the text
  // (an empty token).
  bool autoSemicolon(TokenIndex i) const { return codes_[i] == kAutoSemicolon; }
  // The offset just past the token.
  Pos end(TokenIndex i) const {
    const CodeFacts& facts = kCodeFacts[codes_[i]];
    if (facts.length >= 0) return starts_[i] + static_cast<Pos>(facts.length);
    return scanEndAgain(facts.kind, starts_[i]);
  }
  // The columns and their reading, for the parser's inline path: a token's byte in codes(),
  // its start in starts(), and what its byte says (the kind, and the length, or -1 when the
  // byte tells none and end() scans the token again).
  struct CodeFacts {
    Tok kind;
    int8_t length;
  };
  const uint8_t* codes() const { return codes_.get(); }
  const Pos* starts() const { return starts_.get(); }
  static CodeFacts factsOf(uint8_t code) { return kCodeFacts[code]; }

  // The whole token, for tests and checks.
  Token token(TokenIndex i) const { return {kind(i), autoSemicolon(i), start(i), end(i)}; }

  // Frees the storage when it holds more than `keptBytes`, so an outsized text does not keep
  // its memory once its tokens are no longer needed.
  void releaseStorageOver(size_t keptBytes);

 private:
  friend class detail::Scanner;

  // A token's byte in the array. The kinds take the low values; the others tell more in the
  // same byte: an inserted semicolon, and the length of a name, string literal or integer short
  // enough (nearly all are), whose end then needs no second scan.
  static constexpr size_t kAutoSemicolon = vocabulary::kTokenKinds;
  struct ToldLengths {
    Tok kind;
    size_t firstCode;  // the byte of a token of length 1
    size_t longest;
  };
  static constexpr std::array<ToldLengths, 3> kTold = {{
      {Tok::Ident, kAutoSemicolon + 1, 64},
      {Tok::String, kAutoSemicolon + 1 + 64, 64},
      {Tok::Int, kAutoSemicolon + 1 + 128, 256 - (kAutoSemicolon + 1 + 128)},
  }};
  static_assert(kTold[2].longest >= 20, "integers of up to twenty digits are told");

  // The byte of a token of `kind` that is `length` bytes long.
  static uint8_t codeOf(Tok kind, Pos length) {
    // Operators and keywords come after the literals in the vocabulary: most tokens leave here.
    if (kind > Tok::String) return static_cast<uint8_t>(kind);
    for (const ToldLengths& told : kTold) {
      if (kind == told.kind && length <= told.longest) {
        return static_cast<uint8_t>(told.firstCode + length - 1);
      }
    }
    return static_cast<uint8_t>(kind);
  }

  // The kind of each byte, and the length it tells.
  static constexpr auto kCodeFacts = [] {
    std::array<CodeFacts, 256> facts{};
    for (size_t code = 0; code < vocabulary::kTokenKinds; ++code) {
      const uint8_t fixed = vocabulary::kFixedLength[code];
      facts[code] = {static_cast<Tok>(code), fixed != 0 ? static_cast<int8_t>(fixed) : int8_t{-1}};
    }
    facts[static_cast<size_t>(Tok::Eof)].length = 0;
    facts[kAutoSemicolon] = {Tok::Semicolon, 0};
    for (const ToldLengths& told : kTold) {
      for (size_t length = 1; length <= told.longest; ++length) {
        facts[told.firstCode + length - 1] = {told.kind, static_cast<int8_t>(length)};
      }
    }
    return facts;
  }();
  static_assert(kTold[2].firstCode + kTold[2].longest == 256);

  // The end of a token of varying length (a name with non-ASCII letters, a number, a rune or
  // string literal, an illegal character), scanned again from its start.
  Pos scanEndAgain(Tok kind, Pos start) const;

  // Written by the scanner through raw cursors: storage for the most tokens a text can hold,
  // handed out uninitialised, so only the part a text fills is ever touched.
  std::unique_ptr<uint8_t[]> codes_;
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
