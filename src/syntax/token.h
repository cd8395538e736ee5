// Token kinds of the Go lexical grammar and the token record the scanner hands out.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnel::syntax {

// Byte offset into the source text. Texts are far below 4 GiB (the request line limit is
// 10 MiB); the parser refuses anything that does not fit.
using Pos = uint32_t;

enum class Tok : uint8_t {
  Eof,
  Illegal,  // a character that starts no token; the scanner has reported it

  // Literals. Their text is the source slice [start, end).
  Ident,
  Int,
  Float,
  Imag,
  Char,
  String,

  // Operators and punctuation.
  Add,     // +
  Sub,     // -
  Mul,     // *
  Quo,     // /
  Rem,     // %
  And,     // &
  Or,      // |
  Xor,     // ^
  Shl,     // <<
  Shr,     // >>
  AndNot,  // &^

  AddAssign,     // +=
  SubAssign,     // -=
  MulAssign,     // *=
  QuoAssign,     // /=
  RemAssign,     // %=
  AndAssign,     // &=
  OrAssign,      // |=
  XorAssign,     // ^=
  ShlAssign,     // <<=
  ShrAssign,     // >>=
  AndNotAssign,  // &^=

  LAnd,   // &&
  LOr,    // ||
  Arrow,  // <-
  Inc,    // ++
  Dec,    // --

  Eql,     // ==
  Lss,     // <
  Gtr,     // >
  Assign,  // =
  Not,     // !
  Tilde,   // ~

  Neq,       // !=
  Leq,       // <=
  Geq,       // >=
  Define,    // :=
  Ellipsis,  // ...

  LParen,     // (
  LBrack,     // [
  LBrace,     // {
  Comma,      // ,
  Period,     // .
  RParen,     // )
  RBrack,     // ]
  RBrace,     // }
  Semicolon,  // ; written, or inserted at a line end or the end of the text (see
              // Token::autoSemicolon)
  Colon,      // :

  // Keywords.
  Break,
  Case,
  Chan,
  Const,
  Continue,
  Default,
  Defer,
  Else,
  Fallthrough,
  For,
  Func,
  Go,
  Goto,
  If,
  Import,
  Interface,
  Map,
  Package,
  Range,
  Return,
  Select,
  Struct,
  Switch,
  Type,
  Var,
};

struct Token {
  Tok kind = Tok::Eof;
  // True for a semicolon the scanner inserted at a line end (or a general comment spanning
  // one) or at the end of the text; such a token is empty (start == end).
  bool autoSemicolon = false;
  Pos start = 0;  // first byte of the token
  Pos end = 0;    // one past its last byte
};

// The spelling of a token kind for messages and tests ("+", "&^=", "func", "identifier"...).
std::string_view tokenName(Tok kind);

}  // namespace varnel::syntax
