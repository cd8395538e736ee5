// The Go scanner: turns source bytes into tokens, one call at a time, with automatic semicolon
// insertion. Comments produce no tokens; line directives found in them go to the line table.
// The parser runs a second scanner, recording nothing, when it must look further ahead than
// the one token it peeks at (see Scanner::lookAheadFrom).
#pragma once

#include <cstdint>
#include <string_view>

#include "errors.h"
#include "line_table.h"
#include "token.h"

namespace varnel::syntax {

class Scanner {
 public:
  // What a scanner records besides the tokens it returns.
  enum class Records : uint8_t {
    // Lexical errors and line directives: the scan of the text.
    ErrorsAndDirectives,
    // Nothing: a look-ahead over text that the scan of the text reaches (and records) later.
    Nothing,
  };

  // A scanner recording Records::ErrorsAndDirectives. `src`, `lines` and `errors` must
  // outlive it. A byte-order mark at the very start of `src` is skipped; `lines` receives
  // every valid line directive; `errors` every lexical error, an invalid line directive
  // included (the scanner always carries on after one).
  Scanner(std::string_view src, LineTable& lines, ErrorList& errors);

  // A scanner recording Records::Nothing that goes on from `after`, a token another scanner
  // of `src` returned: it returns the tokens that scanner would return next. `after` may be
  // any token but Tok::Illegal (which leaves the semicolon rule to the tokens before it).
  static Scanner lookAheadFrom(std::string_view src, const Token& after);

  // The next token. After the end of the text, every call returns Tok::Eof (preceded by one
  // automatic semicolon when the last token asks for one).
  Token next();

  std::string_view source() const { return src_; }

 private:
  Scanner(std::string_view src, Records records, LineTable* lines, ErrorList* errors);

  // Reports a lexical error at `pos`, when errors are recorded.
  void error(Pos pos, ErrorCode code) {
    if (records_ == Records::ErrorsAndDirectives) errors_->add(pos, code);
  }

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
  Records records_;
  LineTable* lines_;   // null when recording nothing
  ErrorList* errors_;  // null when recording nothing
  Pos offset_ = 0;
  bool insertSemicolon_ = false;  // would a line end here end a statement?
};

}  // namespace varnel::syntax
