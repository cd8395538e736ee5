/*
 * Turns a token kind into its spelling for messages by using the kind's numeric value as an index
 * into a constant table, whose order is checked at compile time at three points.
 */
#include "syntax/token.h"

#include <array>

namespace varnel::syntax {
namespace {

// Indexed by Tok; the order must follow the enumeration in token.h.
constexpr std::array<std::string_view, static_cast<size_t>(Tok::Var) + 1> kNames{
    "end of file", "illegal character", "identifier", "integer literal", "floating-point literal",
    "imaginary literal", "rune literal", "string literal",
    // Operators and punctuation.
    "+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "&^",             //
    "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "&^=",  //
    "&&", "||", "<-", "++", "--",                                         //
    "==", "<", ">", "=", "!", "~",                                        //
    "!=", "<=", ">=", ":=", "...",                                        //
    "(", "[", "{", ",", ".", ")", "]", "}", ";", ":",
    // Keywords.
    "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough", "for",
    "func", "go", "goto", "if", "import", "interface", "map", "package", "range", "return",
    "select", "struct", "switch", "type", "var"};

// An entry missing or added earlier in the table shifts the later ones and fails here: eight
// descriptive names fill indexes 0 to 7, so "+" must sit at 8.
static_assert(kNames[static_cast<size_t>(Tok::Add)] == "+");
static_assert(kNames[static_cast<size_t>(Tok::Colon)] == ":");
static_assert(kNames[static_cast<size_t>(Tok::Break)] == "break");

}  // namespace

std::string_view tokenName(Tok kind) {
  auto index = static_cast<size_t>(kind);
  // A value cast from outside the enumeration gets the fallback instead of reading past the table.
  return index < kNames.size() ? kNames[index] : "unknown token";
}

}  // namespace varnel::syntax
