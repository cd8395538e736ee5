// The first step of parsing: the whole text becomes an array of tokens, with automatic
// semicolons in place and brackets matched; the parser then reads the array. Comments produce no
// tokens; line directives found in them go to the line table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "line_table.h"
#include "token.h"

namespace varnel::syntax {

namespace detail {
class Scanner;
}

// Index of a token in a TokenArray.
using TokenIndex = uint32_t;
inline constexpr TokenIndex kNoPartner = UINT32_MAX;

constexpr bool isOpeningBracket(Tok kind) {
  return kind == Tok::LParen || kind == Tok::LBrack || kind == Tok::LBrace;
}
constexpr bool isClosingBracket(Tok kind) {
  return kind == Tok::RParen || kind == Tok::RBrack || kind == Tok::RBrace;
}

// No default member initialisers: the array's memory is handed out uninitialised, for the
// scanner to overwrite.
struct Token {
  Pos start;  // first byte of the token
  // For a bracket ( [ { ) ] }: the index of its partner, or kNoPartner. For every other token:
  // the offset just past it. The parser reads the end of nearly every token (a node ends where
  // its last token does), so ends are stored rather than scanned again; a bracket's end is
  // always start + 1, which leaves its field free for the partner.
  uint32_t endOrPartner;
  Tok kind;
  // True for a semicolon inserted at a line end (or a general comment spanning one) or at the
  // end of the text; such a token is empty (end == start).
  bool autoSemicolon;

  bool isBracket() const { return isOpeningBracket(kind) || isClosingBracket(kind); }
  Pos end() const { return isBracket() ? start + 1 : endOrPartner; }
};
static_assert(sizeof(Token) == 12);

// The tokens of one text, ending with exactly one Tok::Eof at the end of the text. Each kind of
// bracket is matched on its own, as balanced pairs: a stray ")" does not unmatch the braces
// around it, so recovery can skip a block by its braces whatever else is broken inside.
// Reusable: tokenize clears it and keeps its capacity.
class TokenArray {
 public:
  // Forgets the tokens and keeps the memory, for the next text.
  void clear() {
    size_ = 0;
    for (auto& open : open_) open.clear();
  }
  size_t size() const { return size_; }
  std::span<const Token> tokens() const { return {tokens_.get(), size_}; }
  const Token& operator[](TokenIndex i) const { return tokens_[i]; }

  Tok kind(TokenIndex i) const { return tokens_[i].kind; }
  Pos start(TokenIndex i) const { return tokens_[i].start; }
  Pos end(TokenIndex i) const { return tokens_[i].end(); }
  bool autoSemicolon(TokenIndex i) const { return tokens_[i].autoSemicolon; }
  // The matching bracket of the bracket at `i`, or kNoPartner when it has none.
  TokenIndex partner(TokenIndex i) const { return tokens_[i].endOrPartner; }

 private:
  friend class detail::Scanner;
  // Written by the scanner through a raw cursor (a vector would zero its memory before each
  // text, or check its capacity through memory on every token).
  std::unique_ptr<Token[]> tokens_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  // While scanning: the indices of the opening brackets not closed yet, one stack per kind.
  std::array<std::vector<TokenIndex>, 3> open_;
};

// Scans `src` into `out` (which it clears first). A byte-order mark at the very start of `src`
// is skipped; `lines` (a table of the same text) receives every valid line directive; `errors`
// every lexical error (scanning always carries on after one).
void tokenize(std::string_view src, LineTable& lines, ErrorList& errors, TokenArray& out);

// Checks a token array of `src`, for tests and fuzzers: tokens inside the text, starting at
// strictly increasing offsets without overlapping (only the Eof may share the offset of an
// inserted semicolon at the end), inserted semicolons empty, exactly one Eof, last, at the end
// of the text; every bracket's partner, if any, a bracket of the same kind on the right side
// that names it back, and the pairs those of balanced matching for each kind. Empty when all
// holds, else the first fault.
std::string findTokenFault(std::string_view src, const TokenArray& tokens);

}  // namespace varnel::syntax
