// The Go scanner: turns source bytes into tokens, one call at a time, with automatic semicolon
// insertion. Comments produce no tokens; line directives found in them go to the line table.
#pragma once

#include <string_view>

#include "errors.h"
#include "line_table.h"
#include "token.h"

namespace varnel::syntax {

class Scanner {
 public:
  // `src`, `lines` and `errors` must outlive the scanner. A byte-order mark at the very start
  // of `src` is skipped; `lines` receives every valid line directive; `errors` every lexical
  // error, an invalid line directive included (the scanner always carries on after one).
  Scanner(std::string_view src, LineTable& lines, ErrorList& errors);

  // The next token. After the end of the text, every call returns Tok::Eof (preceded by one
  // automatic semicolon when the last token asks for one).
  Token next();

  std::string_view source() const { return src_; }

 private:
  // Reports a lexical error at `pos`.
  void error(Pos pos, ErrorCode code) { errors_.add(pos, code); }

  // A token's kind and the offset just past it (returned in registers, not through memory: the
  // scanner's hot loop depends on it).
  struct KindAndEnd {
    Tok kind;
    Pos end;
  };

  // Each of these starts at the token's or comment's first byte and returns the offset just
  // past its end (never less than start + 1), reporting any error on the way.
  Pos skipLineComment(Pos start);
  Pos skipGeneralComment(Pos start, bool& spansLineEnd);
  Pos identifierEnd(Pos pos) const;  // past the letters and digits from pos on
  KindAndEnd scanNumber(Pos start);
  Pos scanRune(Pos start);
  Pos scanString(Pos start);
  Pos scanRawString(Pos start);
  Pos scanEscape(Pos backslash, char quote);
  KindAndEnd illegalCharacter(Pos start);
  // Inside a comment or raw string: the offset of the first `stop` or `alsoStop` byte at or
  // after `from` (or the text size), reporting what literalCharacter reports on the way.
  Pos skipTextUntil(Pos from, char stop, char alsoStop);
  // The character at `pos` inside a literal or comment: reports NUL, invalid UTF-8 and a
  // byte-order mark; returns its size.
  unsigned literalCharacter(Pos pos);
  bool atLineStart(Pos pos) const;
  // The text of a comment of the line directive form, from `textStart` to `textEnd`; a valid
  // directive numbers the lines from `from` on.
  void lineDirective(Pos textStart, Pos textEnd, Pos from);

  std::string_view src_;
  LineTable& lines_;
  ErrorList& errors_;
  Pos offset_ = 0;
  bool insertSemicolon_ = false;  // would a line end here end a statement?
};

}  // namespace varnel::syntax
