// The walk of one function body that the flow-following analysis (held_regions.h) makes: its
// storage and its entry point. Internal to src/analyzer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/held_regions.h"
#include "analyzer/lock_call.h"

namespace varnel::analyzer {

// One acquiring call met by the walk, and what the walk found for it.
struct Acquisition {
  syntax::Pos start = 0;
  syntax::Pos end = 0;
  int64_t line = 0;
  uint32_t lock = 0;       // index in FlowWorkspace::Lists::locks
  uint32_t depth = 0;      // how many of the same lock were held on the path that first took it
  std::string_view guard;  // the condition of the innermost then branch it was taken in
  // A boolean local that says whether it is held: set true only while it is held, false only
  // while it is not (`mu.Lock(); held = true; ... mu.Unlock(); held = false`).
  std::string_view flag;
  bool flagBroken = false;  // the flag was set against that rule somewhere
  int64_t openFrom = -1;   // the line its current held range opened on, while the path holds it
  std::vector<LineRange> held;
  std::vector<PathEnd> ends;
  // Whether every release of it is followed at once by a return whose last result is not nil
  // (an error path), and every return holding it returns nil last (a success).
  bool releasedOnlyOnErrorExits = true;
  bool heldOnlyOnSuccess = true;
  // The condition of the then branch every release of it is in (`err != nil`), if one.
  std::string_view releasedUnder;
  bool releasedUnderOne = true;
  // Every return holding it succeeds: no result, or nil or true last (a lock helper's job).
  bool heldOnlyWhenSucceeding = true;
  bool handedToOwner = false;  // a return holding it returns a call of its owner's method
};

// One lock (receiver text and lock type) named in the function.
struct FlowLock {
  std::string varName;
  std::string_view lockType;
  uint32_t receiver = 0;  // index in FlowWorkspace::Lists::receivers: Lock and RLock of one mutex
  int64_t deferLine = 0;  // the first deferred release of it met, or 0
  // What keeps its acquisitions from being leaks (see leakExemption in held_regions.cpp):
  bool releasedUnheld = false;     // a path releases it holding none: the caller's lock
  bool takenOnReturn = false;      // `defer mu.Lock()`: taken back when the function returns
  bool releasedInLiteral = false;  // a function literal in the function releases it
  bool reassigned = false;  // a bare name assigned after it is taken: which lock it is varies
};

// What the paths reaching a statement hold, as the walk tells a FlowEvents.
struct HeldState {
  std::span<const uint32_t> held;      // acquisitions held on some path (ascending)
  std::span<const uint32_t> mustHold;  // locks held on every path (ascending)
  std::span<const uint32_t> released;  // locks every path took and released, none holding them
  // Locks every path has a `defer mu.Unlock()` statement for (not a release in a deferred
  // function literal, which may test whether to release).
  std::span<const uint32_t> deferredOnEvery;
};

// A release a call makes, as the checks across a package know it: the receiver text of the
// lock in the caller's terms, and the kind of lock ("Lock" or "RLock").
struct ReleaseByCall {
  std::string receiver;
  std::string_view lockType;
};

// What the walk of one function meets, told as it goes to the checks across a package
// (src/package), each of which keeps what its kind of finding needs. A statement in a loop may
// be told twice (the walk's second pass over the body): a check keeps one finding per site.
class FlowEvents {
 public:
  virtual ~FlowEvents() = default;
  // `acquisition` is about to be taken by paths holding `before`.
  virtual void acquiring(const Acquisition& acquisition, const HeldState& before) = 0;
  // `acquisition` is reached again by a path that still holds it from the loop's previous
  // iteration, and the loop's body takes it on every iteration (it is no branch's).
  virtual void retakenAroundLoop(const Acquisition& acquisition) = 0;
  // A release of `lock` at `pos` (on `line`), by paths holding `before`.
  virtual void releasing(uint32_t lock, syntax::Pos pos, int64_t line, const HeldState& before) = 0;
  // A call made while some lock is held on every path (not in a go statement, a defer or a
  // function literal).
  virtual void calling(syntax::NodeId call, const HeldState& held) = 0;
  // `defer mu.Lock()`: an acquisition deferred to the function's end, by paths holding `before`.
  virtual void deferredAcquisition(const LockCall& call, int64_t line, const HeldState& before) = 0;
  // A release of `lock` deferred on `line` (by a defer statement or in a deferred literal), by
  // the call at `pos`.
  virtual void deferringRelease(uint32_t lock, syntax::Pos pos, int64_t line,
                                const HeldState& before) = 0;
  // A path returns on `line` (falling off the end included), before its deferred calls run: by
  // the return statement at [pos, end), or at the body's closing brace there.
  virtual void returning(syntax::Pos pos, syntax::Pos end, int64_t line,
                         const HeldState& state) = 0;

  // A path goes on to a loop's next iteration: by the `continue` statement at [pos, end), or
  // (pos == end) falling off the end of the loop body that starts at `body`.
  virtual void continuing(syntax::Pos body, syntax::Pos pos, syntax::Pos end,
                          const HeldState& state) = 0;

  // What the package knows of a call the walk meets: the locks of the caller it releases (into
  // `out`: `s.unlockAndFlush()` releases s.mu), and whether it never returns (t.Fatal on a
  // field of a testing.TB-like type).
  virtual void releasesOf(syntax::NodeId call, std::vector<ReleaseByCall>& out) = 0;
  virtual bool neverReturns(syntax::NodeId call) = 0;
};

struct FlowWorkspace::Lists {
  std::vector<Acquisition> acquisitions;                    // in the order the walk first met them
  std::unordered_map<syntax::Pos, uint32_t> acquisitionAt;  // by the call's position
  std::vector<FlowLock> locks;
  std::unordered_map<std::string, uint32_t> lockIndex;  // by "Lock s.mu": type, space, receiver
  std::unordered_map<std::string, uint32_t> receivers;  // by receiver text: how many so far
  bool returnsError = false;            // the function's type ends in "error"
  bool returnsMoreThanAnError = false;  // it has results besides the error to hand a lock with
  bool namedAsLockHelper = false;  // its name says its job is to take a lock (lock..., acquire...)
  std::vector<std::string_view> testingNames;
  std::vector<std::string> releasedInLiteralKeys;
  std::vector<std::string> takenInLiteralKeys;  // "Lock s.mu": each acquisition in a literal  // "Lock s.mu": each release in a literal //
                                                   // parameters of a *testing.T-like type
  std::vector<syntax::NodeId> children;            // a stack of child lists, one per open statement
  std::vector<syntax::NodeId> assignmentParts;     // an assignment's children, while looked at
  std::vector<ReleaseByCall> releasesByCall;       // a call's, while looked at
  ReceiverText receiver;

  // The file's functions and top-level declarations, and one function's findings, for
  // visitHeldRegions (not cleared by clear()).
  std::vector<syntax::NodeId> functions;
  std::vector<syntax::NodeId> declarations;
  std::vector<HeldRegion> regions;
  std::vector<LockLeak> leaks;
  // Told what the walk meets, when set (not cleared by clear()).
  FlowEvents* events = nullptr;

  // Whether a function literal of the function releases the mutex of that receiver text (by
  // Unlock or RUnlock); known from the start of the walk.
  bool releasedInLiteral(std::string_view receiverText) const;
  // Whether a function literal of the function takes that mutex (a goroutine may take a lock
  // that the function then releases).
  bool takenInLiteral(std::string_view receiverText) const;
  // Whether a `defer mu.Lock()` (or RLock) of that receiver (FlowLock::receiver) takes it back
  // when the function returns.
  bool takenBackOnReturn(uint32_t receiver) const;

  // Clears what the walk of one function fills.
  void clear();
};

// What the walk of a function came to.
enum class WalkOutcome {
  Followed,  // every path Followed: the acquisitions' ranges and ends are complete
  Exceeded,  // more held at once, or more statement visits, than the walk allows
};

// Walks the body of `function`, filling `lists` (cleared first). `topLevel` is the top-level
// declaration holding it (itself when it is one), whose *testing.T-like parameters count too.
WalkOutcome walkFunction(const syntax::LineTable& lines, const LineNumbering& numbering,
                         const syntax::Tree& tree, syntax::NodeId function, syntax::NodeId topLevel,
                         FlowWorkspace::Lists& lists);

}  // namespace varnel::analyzer
