// The lock-scope analysis: finds where mutex-style locks are held in one Go source text, as the
// daemon answers (processFile). This is what the programs use; held_regions.h is the
// flow-following analysis beside it, pairing_steps.h the steps that tests check it against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/body_lists.h"
#include "analyzer/lock_scope.h"
#include "syntax/errors.h"
#include "syntax/line_table.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace varnel::analyzer {

// What processFile hands back: the scopes (absent when the text has none; never present and
// empty) or an error message.
struct FileScopes {
  std::optional<std::vector<LockScope>> scopes;
  std::optional<std::string> error;
  // Tolerated: the scopes are those of whatever could be parsed. Counted only in a text that
  // was parsed (see LockFreeTexts).
  size_t syntaxErrors = 0;
  // The syntax error nearest the start of the text, among those kept (ErrorList::kMaxKept),
  // when there is one.
  std::optional<syntax::SyntaxError> firstSyntaxError;
};

// What processFile does with a text that cannot hold a scope, because no acquiring method's
// name (kAcquisitionMark) occurs in it: most files of a project. The scopes are the same
// either way (none); only a caller that reports syntax errors needs such a text parsed.
enum class LockFreeTexts { Skipped, Parsed };

// How the lines of the scopes are numbered. The daemon's answer applies the text's line
// directives; a reader looking at the file itself (a terminal, an editor) wants its own lines.
// The scopes are paired and merged in the numbering chosen, so each numbering gives the answer
// the daemon would give for the text with those lines.
class LineNumbering {
 public:
  // Line directives applied, as the daemon answers.
  static LineNumbering directives() { return LineNumbering(Kind::Directives, {}); }
  // The text's own lines, broken at each line feed, as the Go toolchain counts them.
  static LineNumbering physical() { return LineNumbering(Kind::Physical, {}); }
  // Lines starting at the given byte offsets (ascending, the first 0), for a reader that breaks
  // lines elsewhere too: an editor also breaks at a lone carriage return. The offsets must
  // outlive the numbering.
  static LineNumbering startingAt(std::span<const syntax::Pos> lineStarts) {
    return LineNumbering(Kind::LineStarts, lineStarts);
  }

  // The 1-based line of `pos`.
  int64_t line(const syntax::LineTable& lines, syntax::Pos pos) const;
  // Whether a text's lines are numbered from the text alone, line feed by line feed: then a
  // function's lines follow from its own text and the line it starts on.
  bool isPhysical() const { return kind_ == Kind::Physical; }

 private:
  enum class Kind { Directives, Physical, LineStarts };
  LineNumbering(Kind kind, std::span<const syntax::Pos> lineStarts)
      : kind_(kind), lineStarts_(lineStarts) {}
  Kind kind_;
  std::span<const syntax::Pos> lineStarts_;
};

// Parses `src` and collects the scopes of every function and function literal, in the order
// the functions begin. A text without kAcquisitionMark is answered without a parse. Must run
// on a stack of syntax::kParseStackBytes (the parser recurses).
FileScopes processFile(std::string_view fileName, std::string_view src);

// The storage processFile works in: the parse (line table, nodes, errors) and the analysis'
// own lists. A caller that processes text after text (the request loop) keeps one, so that
// each text reuses the storage of the last and, once it has grown to the size of the usual
// text, processing allocates nothing but the answer. Its contents mean nothing between calls.
struct Workspace {
  syntax::ParseBuffers parse;
  std::vector<syntax::NodeId> functions;  // the file's functions, in the order they begin
  BodyLists body;

  // Frees every buffer holding more than `keptBytes`, so an outsized text does not keep its
  // memory for the rest of the session.
  void releaseStorageOver(size_t keptBytes);
};

// The syntax error nearest the start of the text among those `errors` kept, if any: what
// FileScopes::firstSyntaxError holds.
std::optional<syntax::SyntaxError> earliestSyntaxError(const syntax::ErrorList& errors);

// processFile on a workspace: the same answer as processFile(fileName, src), which runs on a
// fresh one, when the lines are numbered as the daemon numbers them. With `scopeCalls`, the
// calls paired into each scope are recorded there too (the list cleared first), ordered by
// scope and then by position; without it (the daemon's path) nothing of them is kept.
FileScopes processFile(std::string_view fileName, std::string_view src, Workspace& workspace,
                       LockFreeTexts lockFree = LockFreeTexts::Skipped,
                       const LineNumbering& numbering = LineNumbering::directives(),
                       std::vector<ScopeCall>* scopeCalls = nullptr);

}  // namespace varnel::analyzer
