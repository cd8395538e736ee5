// The scanner behind tokenize: its main loop is in scanner.cpp, literals and the checks of the
// characters inside literals and comments in scanner_literals.cpp.
#pragma once

#include <string_view>

#include "syntax/errors.h"
#include "syntax/line_table.h"
#include "syntax/scanner.h"
#include "syntax/token.h"

namespace varnel::syntax::detail {

class Scanner {
 public:
  Scanner(std::string_view src, LineTable& lines, ErrorList& errors);

  // Scans the whole text into `out`, which must be empty.
  void run(TokenArray& out);

 private:
  // Where the next token goes: a cursor into the array's memory, grown by doubling.
  struct Cursor {
    Token* next;
    Token* limit;
  };
  Cursor reserve(TokenArray& out, size_t capacity);
  Cursor grow(TokenArray& out, Cursor cursor);

  // Reports a lexical error at `pos`; `message` is a string literal.
  void error(Pos pos, const char* message) { errors_.add(pos, message); }

  // A token's kind and the offset just past it (returned in registers, not through memory: the
  // scanner's hot loop depends on it).
  struct KindAndEnd {
    Tok kind;
    Pos end;
  };

  // Each of these starts at the token's or comment's first byte and returns the offset just
  // past its end (never less than start + 1), reporting any error on the way. Comments record
  // the line directives they hold.
  Pos skipLineComment(Pos start);
  Pos skipGeneralComment(Pos start, bool& spansLineEnd);  // `spansLineEnd`: holds a line end
  Pos identifierEnd(Pos pos) const;                       // past the letters and digits from pos on
  KindAndEnd scanNumber(Pos start);
  Pos scanRune(Pos start);
  Pos scanString(Pos start);
  Pos scanRawString(Pos start);
  Pos scanEscape(Pos backslash, char quote);
  KindAndEnd illegalCharacter(Pos start);
  // Inside a comment or raw string: the offset of the first `stop` or `other` byte at or after
  // `from` (or the text size), reporting what literalCharacter reports on the way.
  Pos skipTextUntil(Pos from, char stop, char other);
  // The character at `pos` inside a literal or comment: reports NUL, invalid UTF-8 and a
  // byte-order mark; returns its size.
  unsigned literalCharacter(Pos pos);
  bool atLineStart(Pos pos) const;

  std::string_view src_;
  LineTable& lines_;
  ErrorList& errors_;
};

}  // namespace varnel::syntax::detail
