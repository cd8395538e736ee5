// The first step of parsing: the whole text becomes a token array, with automatic semicolons in
// place. Comments produce no tokens; line directives found in them go to the line table.
#pragma once

#include <string_view>

#include "errors.h"
#include "line_table.h"
#include "token_array.h"

namespace varnel::syntax {

// Scans `src` into `out`, replacing what it held. A byte-order mark at the very start of `src`
// is skipped; `lines` (a table of the same text) receives every valid line directive; `errors`
// every lexical error, an invalid line directive included (scanning always carries on after
// one), in the order of the text.
void tokenize(std::string_view src, LineTable& lines, ErrorList& errors, TokenArray& out);

}  // namespace varnel::syntax
