// The lock-scope analysis: finds where mutex-style locks are held in one Go source text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/lock_call.h"
#include "analyzer/lock_pairing.h"
#include "syntax/errors.h"
#include "syntax/line_table.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace varnel::analyzer {

// One range of lines of one function during which a lock is held.
struct LockScope {
  int64_t StartLine = 0;      // line of the call that took the lock
  int64_t EndLine = 0;        // line of the releasing call (or, deferred, the line before the end)
  std::string VarName;        // receiver text, as recvString renders it
  std::string_view LockType;  // "Lock" or "RLock" (static text)
  bool IsDefer = false;       // released by a deferred call (any of the merged scopes)

  friend bool operator==(const LockScope&, const LockScope&) = default;
};

// One recognised lock or unlock call.
struct lockEvent {
  syntax::Pos pos = 0;        // start of the call expression, i.e. of its receiver
  int64_t line = 0;           // line of pos, line directives applied
  std::string varName;        // receiver text
  bool isLock = false;        // takes (Lock, RLock) or releases (Unlock, RUnlock)
  bool isDefer = false;       // the call of a defer statement
  std::string_view lockType;  // "Lock" or "RLock"
};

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

// A lock or unlock call that was paired into a scope, for a reader that shows the calls making
// each scope (an editor highlighting them). Its text runs from the receiver's first byte to just
// past the closing parenthesis.
struct ScopeCall {
  syntax::Pos start = 0;
  syntax::Pos end = 0;
  uint32_t scope = 0;   // index in FileScopes::scopes of the (merged) scope it belongs to
  bool isLock = false;  // takes the lock (Lock, RLock) or releases it (Unlock, RUnlock)

  friend bool operator==(const ScopeCall&, const ScopeCall&) = default;
};

// What processFile does with a text that cannot hold a scope, because no acquiring method's
// name (kAcquisitionMark) occurs in it: most files of a project. The scopes are the same
// either way (none); only a caller that reports syntax errors needs such a text parsed.
enum class LockFreeTexts { skipped, parsed };

// How the lines of the scopes are numbered. The daemon's answer applies the text's line
// directives; a reader looking at the file itself (a terminal, an editor) wants its own lines.
// The scopes are paired and merged in the numbering chosen, so each numbering gives the answer
// the daemon would give for the text with those lines.
class LineNumbering {
 public:
  // Line directives applied, as the daemon answers.
  static LineNumbering directives() { return LineNumbering(Kind::directives, {}); }
  // The text's own lines, broken at each line feed, as the Go toolchain counts them.
  static LineNumbering physical() { return LineNumbering(Kind::physical, {}); }
  // Lines starting at the given byte offsets (ascending, the first 0), for a reader that breaks
  // lines elsewhere too: an editor also breaks at a lone carriage return. The offsets must
  // outlive the numbering.
  static LineNumbering startingAt(std::span<const syntax::Pos> lineStarts) {
    return LineNumbering(Kind::lineStarts, lineStarts);
  }

  // The 1-based line of `pos`.
  int64_t line(const syntax::LineTable& lines, syntax::Pos pos) const;

 private:
  enum class Kind { directives, physical, lineStarts };
  LineNumbering(Kind kind, std::span<const syntax::Pos> lineStarts)
      : kind_(kind), lineStarts_(lineStarts) {}
  Kind kind_;
  std::span<const syntax::Pos> lineStarts_;
};

// Renders a receiver expression as text: identifiers, selectors, parentheses and single
// indexes ("[...]"); every other expression renders empty. Iterative over any depth.
std::string recvString(const syntax::Tree& tree, syntax::NodeId expr);

// Recognises `call` (a CallExpr node) as a lock or unlock call. Returns nothing when it is not.
std::optional<lockEvent> extractLockEvent(const syntax::LineTable& lines, const syntax::Tree& tree,
                                          syntax::NodeId call, bool isDefer);

// Pairs the lock events of one function body into merged scopes. `funcEnd` is the end position
// of the function (the end of its body). Returns nothing when the body holds no lock event.
std::optional<std::vector<LockScope>> analyzeFunctionBody(const syntax::LineTable& lines,
                                                          const syntax::Tree& tree,
                                                          syntax::NodeId body, syntax::Pos funcEnd);

// Merges overlapping or touching scopes of the same lock; sorted by receiver text, lock type,
// start line.
std::vector<LockScope> mergeScopes(std::vector<LockScope> scopes);

// Parses `src` and collects the scopes of every function and function literal, in the order
// the functions begin. A text without kAcquisitionMark is answered without a parse. Must run
// on a stack of syntax::kParseStackBytes (the parser recurses).
FileScopes processFile(std::string_view fileName, std::string_view src);

// A scope as paired, before merging, with the calls that made it (while they are recorded).
struct PairedCalls {
  std::string varName;
  std::string_view lockType;
  int64_t startLine = 0;
  ScopeCall acquire;
  ScopeCall release;
};

// The lists the analysis of one function body works in, reused from body to body.
struct BodyLists {
  // How many calls ahead of the one being paired their receivers are rendered and their table
  // slots fetched (see pairCalls).
  static constexpr size_t kLookahead = 8;

  std::vector<LockCall> calls;  // the body's lock and unlock calls, in text order
  std::array<ReceiverAhead, kLookahead + 1> ahead;  // the receivers of the next calls, a ring
  LockPairing pairing;                              // the acquisitions awaiting their release
  std::vector<LockScope> scopes;                    // the body's scopes: paired, then merged

  // Only while the calls of the scopes are recorded (processFile's `scopeCalls`):
  std::vector<syntax::Pos> callEnds;  // where each of `calls` ends
  std::vector<PairedCalls> pairs;     // each scope before merging and the two calls that made it
};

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
                       LockFreeTexts lockFree = LockFreeTexts::skipped,
                       const LineNumbering& numbering = LineNumbering::directives(),
                       std::vector<ScopeCall>* scopeCalls = nullptr);

}  // namespace varnel::analyzer
