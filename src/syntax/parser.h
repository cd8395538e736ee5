// The Go parser: builds the flat syntax tree of one source text, recovering from syntax errors.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "line_table.h"
#include "tree.h"

namespace varnel::syntax {

// Nesting limits. Past either, the parse gives the empty file (a File node without children)
// and records an error; it never fails the process. The defaults and what counts as a level
// are those of the Go toolchain's parser (go/parser of Go 1.19, object resolution on), so a
// text is refused exactly where it refuses it; tests/syntax measures both sides.
struct ParseLimits {
  // Levels of syntactic nesting: every unary expression (a bare operand included) and every
  // type, one level for the suffixes of a primary expression and one more per suffix parsed
  // (so "f(f(x))" and "a[a[i]]" take two per call or index, and "a.b.c" four in all), one per
  // binary operator of a chain at one precedence, statements, and elided composite literals.
  // Parentheses count through the expression they hold. Chains count until they end.
  uint32_t maxNesting = 100'000;
  // Levels of nested scopes: the file's own, function types (a function's signature) and
  // blocks (a function's body included), struct and interface types, if (each "else if" of a
  // chain one more), for and switch statements, and case and comm clauses.
  uint32_t maxScopes = 1'000;
};

struct ParseResult {
  Tree tree;
  ErrorList errors;
};

// Parses `src` (which must outlive the result) in the Go syntax. `fileName` only labels the
// text. `lines` must be a fresh table of the same text; the scanner records line directives in
// it. Always returns a tree: the empty file when the text does not open with a well-formed
// package clause (or when a limit is exceeded), otherwise the tree of everything the parser
// could make of the text.
//
// The parser recurses once per nesting level; at the default limits it needs a large stack
// (see platform::runWithLargeStack); `kParseStackBytes` is enough for any input.
// Measured stack at the deepest accepted text (g++ 12, x86-64), release / ASan+UBSan debug
// build: parentheses 160 / 656 bytes per parenthesis, unary minus 32 / 464 per operator,
// calls f(f(...)) 192 / 864 per call, index a[a[...]] 208 / 880 and composite literals
// 240 / 1,120 per level (those three take two levels each), pointer and slice types 32-64 /
// 144-192 per type. So the deepest text takes at most ~63 MiB even under ASan (parentheses),
// a sixteenth of the reserve. The scope limit bounds the costlier constructs: 999 nested
// blocks take 0.7 MiB and 998 nested function literals 2.0 MiB under ASan.
inline constexpr size_t kParseStackBytes = size_t{1} << 30;

// Positions are 32-bit offsets: a longer text cannot be indexed and parses as the empty file.
inline constexpr size_t kMaxSourceBytes = std::numeric_limits<Pos>::max();

ParseResult parseFile(std::string_view fileName, std::string_view src, LineTable& lines,
                      const ParseLimits& limits = {});

// What a parse leaves behind, kept by a caller that parses text after text so that each parse
// refills the storage of the last instead of allocating its own: once the buffers have grown
// to the size of the usual text, parsing allocates nothing.
struct ParseBuffers {
  // The results, valid until the next parse into these buffers (and while its text lives).
  LineTable lines;
  Tree tree;
  ErrorList errors;
  // The most nodes a parse has written into the tree's node storage since it was allocated:
  // the storage is reserved well beyond what a text needs, and only the part written to holds
  // memory.
  size_t nodesWritten = 0;

  // Frees every buffer holding more than `keptBytes`, so an outsized text does not keep its
  // memory once its results are no longer needed.
  void releaseStorageOver(size_t keptBytes);
};

// The same parse as above, into `buffers`: their line table becomes the table of `src`, their
// tree and errors those of `src`, replacing what an earlier parse left there.
void parseFile(std::string_view fileName, std::string_view src, ParseBuffers& buffers,
               const ParseLimits& limits = {});

}  // namespace varnel::syntax
