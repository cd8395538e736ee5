// Byte classes and keyword lookup shared by the scanner's source files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "syntax/token.h"

namespace varnel::syntax::scan {

enum CharClass : uint8_t {
  kIdentStart = 1,  // ASCII letter or '_'
  kIdentPart = 2,   // ASCII letter, '_' or decimal digit
  kDecimal = 4,     // 0-9
  kHex = 8,         // 0-9 a-f A-F
};

inline constexpr std::array<uint8_t, 256> kCharClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    table[c] = static_cast<uint8_t>((letter ? kIdentStart : 0) | (letter || digit ? kIdentPart : 0) |
                                    (digit ? kDecimal : 0) | (hex ? kHex : 0));
  }
  return table;
}();

inline bool hasClass(unsigned char c, CharClass cls) { return (kCharClass[c] & cls) != 0; }

// The keyword spelled by `word`, or Tok::Ident.
inline Tok keywordOrIdent(std::string_view word) {
  // Keywords are 2 to 11 lowercase letters; dispatch on length and first letter.
  switch (word.size()) {
    case 2:
      if (word == "if") return Tok::If;
      if (word == "go") return Tok::Go;
      break;
    case 3:
      if (word == "for") return Tok::For;
      if (word == "var") return Tok::Var;
      if (word == "map") return Tok::Map;
      break;
    case 4:
      switch (word[0]) {
        case 'f': return word == "func" ? Tok::Func : Tok::Ident;
        case 't': return word == "type" ? Tok::Type : Tok::Ident;
        case 'e': return word == "else" ? Tok::Else : Tok::Ident;
        case 'g': return word == "goto" ? Tok::Goto : Tok::Ident;
        case 'c':
          if (word == "case") return Tok::Case;
          if (word == "chan") return Tok::Chan;
          break;
      }
      break;
    case 5:
      switch (word[0]) {
        case 'b': return word == "break" ? Tok::Break : Tok::Ident;
        case 'c': return word == "const" ? Tok::Const : Tok::Ident;
        case 'd': return word == "defer" ? Tok::Defer : Tok::Ident;
        case 'r': return word == "range" ? Tok::Range : Tok::Ident;
      }
      break;
    case 6:
      switch (word[0]) {
        case 'r': return word == "return" ? Tok::Return : Tok::Ident;
        case 'i': return word == "import" ? Tok::Import : Tok::Ident;
        case 's':
          if (word == "struct") return Tok::Struct;
          if (word == "switch") return Tok::Switch;
          if (word == "select") return Tok::Select;
          break;
      }
      break;
    case 7:
      if (word == "package") return Tok::Package;
      if (word == "default") return Tok::Default;
      break;
    case 8:
      if (word == "continue") return Tok::Continue;
      break;
    case 9:
      if (word == "interface") return Tok::Interface;
      break;
    case 11:
      if (word == "fallthrough") return Tok::Fallthrough;
      break;
  }
  return Tok::Ident;
}

}  // namespace varnel::syntax::scan
