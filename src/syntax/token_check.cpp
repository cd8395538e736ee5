/*
 * Checks a token array in one forward pass and returns at the first fault, as text naming the
 * token's index where one token is to blame. Each token is held against the text's bounds and the
 * token before it. Brackets are also paired afresh on stacks, and the recorded partners must agree
 * with that pairing. Openers still stacked after the pass must have no partner.
 */
#include <array>
#include <string>
#include <vector>

#include "syntax/scanner.h"

namespace varnel::syntax {

std::string findTokenFault(std::string_view src, const TokenArray& tokens) {
  const auto count = static_cast<TokenIndex>(tokens.size());
  auto fault = [](TokenIndex i, const char* what) {
    return "token " + std::to_string(i) + ": " + what;
  };
  if (count == 0 || tokens.kind(count - 1) != Tok::Eof) return "the array does not end with Eof";
  if (tokens.start(count - 1) != src.size()) return "the Eof is not at the end of the text";
  // Brackets matched afresh, one stack per kind, to compare with the recorded partners.
  std::array<std::vector<TokenIndex>, 3> open;
  Pos previousEnd = 0;
  for (TokenIndex i = 0; i < count; ++i) {
    const Token& t = tokens[i];
    const bool bracket = isOpeningBracket(t.kind) || isClosingBracket(t.kind);
    const Pos end = tokens.end(i);
    if (t.start > end || end > src.size()) return fault(i, "outside the text");
    if (t.kind == Tok::Eof && i + 1 != count) return fault(i, "Eof before the end of the array");
    if (t.autoSemicolon && (t.kind != Tok::Semicolon || end != t.start)) {
      return fault(i, "an inserted semicolon that is not empty");
    }
    if (i > 0) {
      // With an inserted semicolon at the end of a one-byte text, it and the Eof both start at 1.
      const bool sameAllowed =
          t.kind == Tok::Eof && tokens.autoSemicolon(i - 1) && tokens.start(i - 1) == src.size();
      // Increasing starts alone would let a token of bytes 0 to 2 be followed by one starting at
      // 2.
      if (!(t.start > tokens.start(i - 1) || sameAllowed) || t.start < previousEnd) {
        return fault(i, "does not advance");
      }
    }
    previousEnd = end;
    if (!bracket) continue;
    const bool opening = isOpeningBracket(t.kind);
    const size_t stack =
        static_cast<size_t>(t.kind) - static_cast<size_t>(opening ? Tok::LParen : Tok::RParen);
    TokenIndex expected = kNoPartner;
    if (opening) {
      open[stack].push_back(i);
    } else if (!open[stack].empty()) {
      expected = open[stack].back();
      open[stack].pop_back();
    }
    const TokenIndex partner = tokens.partner(i);
    // An opener without a partner passes here: if a closer pops it later, that closer's checks
    // report the fault.
    if (partner == kNoPartner) {
      if (!opening && expected != kNoPartner) return fault(i, "a closing bracket left unmatched");
      continue;
    }
    // Must come before the partner is used as an index below.
    if (partner >= count) return fault(i, "its partner lies outside the array");
    if (tokens.partner(partner) != i) return fault(i, "its partner does not name it back");
    if (opening ? partner <= i : partner >= i) return fault(i, "its partner is on the wrong side");
    const Tok wanted = static_cast<Tok>(
        static_cast<int>(t.kind) +
        (opening ? 1 : -1) * (static_cast<int>(Tok::RParen) - static_cast<int>(Tok::LParen)));
    if (tokens.kind(partner) != wanted) return fault(i, "its partner is another kind of bracket");
    if (!opening && partner != expected) return fault(i, "not the pair of balanced matching");
  }
  for (const auto& stack : open) {
    for (TokenIndex i : stack) {
      if (tokens.partner(i) != kNoPartner) return fault(i, "matched, but nothing closes it");
    }
  }
  return {};
}

}  // namespace varnel::syntax
