// The flow-following analysis: for each acquisition (a Lock or RLock call statement), the lines
// where it is held on some path through its function, how each path ends, and the locks a
// function releases on one path but leaves held on another (leaks).
//
// Beside processFile, not instead of it: the daemon answers with processFile's text-order
// pairing; the editor and the tree-wide CLI show these regions. The rules (see
// docs/held-regions.md for the whole list):
// - Go's structured control flow is followed: if/else, expression and type switches (with
//   fallthrough), select, for and range loops (a fixed point of at most two passes over the
//   body), labelled break and continue; a forward goto carries its path to the label, a
//   backward one ends the path as untracked; return and the calls of never_returning_calls.def
//   end a path.
// - A release ends the region of the acquisitions of its lock on that path only; when several
//   are held (a lock taken again while held), the one taken last on that path.
// - A deferred release (`defer mu.Unlock()` or a release anywhere in a deferred function
//   literal) makes every path that leaves the function holding that lock end "deferred".
// - Function literals are analyzed on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "syntax/line_table.h"
#include "syntax/tree.h"

namespace varnel::analyzer {

// How one path through the function ends for an acquisition it holds (see path_ends.def).
enum class PathEndKind : uint8_t {
#define PATH_END(kind, name) kind,
#include "analyzer/path_ends.def"
#undef PATH_END
};

// The name of a kind as the programs print it ("released", "deferred", ...).
std::string_view pathEndKindName(PathEndKind kind);

struct PathEnd {
  PathEndKind kind = PathEndKind::Released;
  int64_t line = 0;

  friend bool operator==(const PathEnd&, const PathEnd&) = default;
  // By line, then kind.
  friend bool operator<(const PathEnd& a, const PathEnd& b) {
    return a.line != b.line ? a.line < b.line : a.kind < b.kind;
  }
};

struct LineRange {
  int64_t first = 0;
  int64_t last = 0;

  friend bool operator==(const LineRange&, const LineRange&) = default;
};

// One acquisition and where it is held.
struct HeldRegion {
  std::string VarName;        // receiver text, as recvString renders it
  std::string_view LockType;  // "Lock" or "RLock" (static text)
  int64_t AcquireLine = 0;
  syntax::Pos acquireStart = 0;  // the acquiring call, from its receiver's first byte...
  syntax::Pos acquireEnd = 0;    // ...to just past its closing parenthesis
  std::vector<LineRange> held;   // ascending, apart (neither overlapping nor touching)
  std::vector<PathEnd> ends;     // ascending by line, each once

  // The last line it is held on (the end of its last range).
  int64_t lastHeldLine() const { return held.empty() ? AcquireLine : held.back().last; }

  friend bool operator==(const HeldRegion&, const HeldRegion&) = default;
};

// A lock released on some path but still held when the function returns on another.
struct LockLeak {
  size_t region = 0;        // index of the acquisition in its list of regions
  int64_t returnLine = 0;   // the first line where a path returns holding it
  int64_t releaseLine = 0;  // the first line where another path releases it (or defers that)

  friend bool operator==(const LockLeak&, const LockLeak&) = default;
};

// The storage the walk of one function works in, reused from function to function.
class FlowWorkspace {
 public:
  FlowWorkspace();
  ~FlowWorkspace();
  FlowWorkspace(FlowWorkspace&&) noexcept;
  FlowWorkspace& operator=(FlowWorkspace&&) noexcept;

  struct Lists;
  Lists& lists() { return *lists_; }

  // Frees every list holding more than `keptBytes`, so an outsized file does not keep its
  // memory for the files after it.
  void releaseStorageOver(size_t keptBytes);

 private:
  std::unique_ptr<Lists> lists_;
};

// The regions of one function declaration or literal (not of the literals inside it), appended
// to `regions` in the order the walk first meets the acquiring calls (text order); its leaks
// appended to `leaks`, naming regions by their index in `regions`. `topLevel` is the top-level
// declaration holding `function` (itself when it is one). Must run on a stack of
// syntax::kParseStackBytes: the walk recurses once per nesting level of statements.
// What analyzeFunctionRegions made of a function.
enum class FunctionRegionsOutcome {
  NoAcquisition,  // its body names no lock method (namesALockMethod): not walked
  Followed,       // walked: every path followed
  BeyondTheWalk,  // beyond the walk's bounds: paired in text order instead
};
FunctionRegionsOutcome analyzeFunctionRegions(const syntax::LineTable& lines,
                                              const LineNumbering& numbering,
                                              const syntax::Tree& tree, syntax::NodeId function,
                                              syntax::NodeId topLevel, FlowWorkspace& workspace,
                                              std::vector<HeldRegion>& regions,
                                              std::vector<LockLeak>& leaks);

// The regions of one function and its leaks, which name regions by their index in `regions`.
// A visitor that keeps regions may move them out.
struct FunctionRegions {
  std::span<HeldRegion> regions;
  std::span<const LockLeak> leaks;
};

// Calls `visit` with the regions of each function of an already parsed tree that has any, in
// the order the functions begin. They are valid only during the call: the lists are reused
// from function to function, so a file of any number of functions holds one function's
// regions at a time.
void visitHeldRegions(const syntax::LineTable& lines, const LineNumbering& numbering,
                      const syntax::Tree& tree, FlowWorkspace& flow,
                      const std::function<void(const FunctionRegions&)>& visit);

struct FileRegions {
  std::vector<HeldRegion> regions;  // by function (in the order they begin), then acquisition
  std::vector<LockLeak> leaks;      // ascending by region
  size_t syntaxErrors = 0;
};

// Parses `src` (in `workspace.parse`) and analyzes every function and function literal. A text
// without kAcquisitionMark gives nothing, without a parse. Must run on a stack of
// syntax::kParseStackBytes.
FileRegions heldRegions(std::string_view fileName, std::string_view src, Workspace& workspace,
                        FlowWorkspace& flow, const LineNumbering& numbering);

// The regions of an already parsed tree, every function in text order (visitHeldRegions,
// collected).
FileRegions heldRegionsOfTree(const syntax::LineTable& lines, const LineNumbering& numbering,
                              const syntax::Tree& tree, FlowWorkspace& flow);

// The region as one scope, as the CLI's text and the editor's lenses show it: from the
// acquisition to its last held line, IsDefer when a path ends in a deferred release.
LockScope spanOf(const HeldRegion& region);

// The leak's one-line description: "s.mu Lock is still held when the function returns at line
// N (released at line M on another path)".
std::string describeLeak(const HeldRegion& region, const LockLeak& leak);

}  // namespace varnel::analyzer
