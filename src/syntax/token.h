// Token kinds of the Go lexical grammar and what the scanner and the parser know about each,
// all derived from the one table in tokens.def.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnel::syntax {

// Byte offset into the source text. Texts are far below 4 GiB (the request line limit is
// 10 MiB); the parser refuses anything that does not fit.
using Pos = uint32_t;

enum class Tok : uint8_t {
#define VARNEL_TOKEN(Name, spelling, precedence, traits) Name,
#include "tokens.def"
};

// The columns of tokens.def, indexed by Tok.
namespace vocabulary {

// What the parser knows of a token kind beside its precedence: bit flags, or-ed together.
using TokenTraits = uint8_t;
inline constexpr TokenTraits kEnds = 1 << 0;  // a line end after it ends the statement
inline constexpr TokenTraits kType = 1 << 1;  // can start a type
inline constexpr TokenTraits kExpr = 1 << 2;  // can start an expression (and a simple statement)
inline constexpr TokenTraits kStmt = 1 << 3;  // a keyword opening a statement of its own

struct TokenFacts {
  std::string_view spelling;
  uint8_t precedence;
  TokenTraits traits;
  bool keyword;
};

inline constexpr auto kFacts = std::to_array<TokenFacts>({
#define VARNEL_TOKEN(Name, spelling, precedence, traits) {spelling, precedence, traits, false},
#define VARNEL_KEYWORD(Name, spelling, traits) {spelling, 0, traits, true},
#include "tokens.def"
});

inline constexpr size_t kTokenKinds = kFacts.size();

constexpr const TokenFacts& facts(Tok kind) {
  return kFacts[static_cast<size_t>(kind)];
}

}  // namespace vocabulary

// The spelling of a token kind for messages and tests ("+", "&^=", "func", "identifier"...).
constexpr std::string_view tokenName(Tok kind) {
  return static_cast<size_t>(kind) < vocabulary::kTokenKinds ? vocabulary::facts(kind).spelling
                                                             : "unknown token";
}

// Whether a line end (or the end of the text) right after a token of this kind ends the
// statement: the rule of automatic semicolons.
constexpr bool endsStatement(Tok kind) {
  return (vocabulary::facts(kind).traits & vocabulary::kEnds) != 0;
}

constexpr bool startsType(Tok kind) {
  return (vocabulary::facts(kind).traits & vocabulary::kType) != 0;
}

constexpr bool startsExpr(Tok kind) {
  return (vocabulary::facts(kind).traits & vocabulary::kExpr) != 0;
}

// break, const, continue, defer, fallthrough, for, go, goto, if, return, select, switch, type
// and var.
constexpr bool opensStatement(Tok kind) {
  return (vocabulary::facts(kind).traits & vocabulary::kStmt) != 0;
}

// The binary operator precedence of a token (1 for ||, up to 5 for * / % << >> & &^), 0 when
// it is no binary operator.
constexpr int precedence(Tok kind) {
  return vocabulary::facts(kind).precedence;
}

constexpr bool isKeyword(Tok kind) {
  return vocabulary::facts(kind).keyword;
}

struct Token {
  Tok kind = Tok::Eof;
  // True for a semicolon the scanner inserted at a line end (or a general comment spanning
  // one) or at the end of the text; such a token is empty (start == end).
  bool autoSemicolon = false;
  Pos start = 0;  // first byte of the token
  Pos end = 0;    // one past its last byte
};

}  // namespace varnel::syntax
