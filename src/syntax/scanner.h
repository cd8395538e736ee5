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
  // error (the scanner always carries on after one).
  Scanner(std::string_view src, LineTable& lines, ErrorList& errors);

  // The next token. After the end of the text, every call returns Tok::Eof (preceded by one
  // automatic semicolon when the last token asks for one).
  Token next();

  std::string_view source() const { return src_; }

 private:
  std::string_view src_;
  LineTable& lines_;
  ErrorList& errors_;
  Pos offset_ = 0;
  bool insertSemicolon_ = false;  // would a line end here end a statement?
};

}  // namespace varnel::syntax
