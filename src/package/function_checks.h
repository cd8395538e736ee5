// The checks of one function as its walk goes: a FlowEvents that turns what the walk meets into
// the findings it can tell by itself (a lock taken twice, a bad release, a deferred lock), the
// order its locks are taken in, and the calls it makes while holding a lock, which the package's
// summaries judge once they are complete.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analyzer/held_flow.h"
#include "package/findings.h"
#include "package/function_scope.h"
#include "package/summaries.h"

namespace varnel::package {

// A lock held on every path where something else happens.
struct HeldLock {
  std::string text;  // the receiver, "s.mu"
  std::string_view lockType;
  std::string lockClass;  // empty when it has none
  int64_t line = 0;       // where it was taken
  bool stable = false;    // its text names one mutex all along the function
  bool syncLock = false;  // a lock of package sync (FunctionScope::isSyncLock)
};

// `to` taken while `from` is held: at `line` directly, or by the call there.
struct OrderEdge {
  std::string from;
  std::string to;
  uint32_t file = 0;
  int64_t line = 0;
  std::string description;  // "s.conn.mu is locked while s.mu is held (line 12)"
};

// A call made while locks are held, to a function of the package.
struct HeldCall {
  CallTarget target;
  std::string callee;  // as written: "s.flush"
  uint32_t file = 0;
  int64_t line = 0;
  std::vector<HeldLock> held;
};

// What the checks of one function found; the caller keeps it only if the walk followed every
// path.
struct FunctionFindings {
  std::vector<Finding> findings;
  std::vector<OrderEdge> order;
  std::vector<HeldCall> calls;
};

// Whether the acquiring call passes arguments: mu.Lock(key) is a lock of keys (one per path,
// per name...), not a mutex, and is not checked (rclone's mkdirLock).
bool takesArguments(const syntax::Tree& tree, const analyzer::Acquisition& acquisition);
// Whether any acquisition of that receiver (FlowLock::receiver) takes arguments.
bool keyed(const syntax::Tree& tree, const analyzer::FlowWorkspace::Lists& lists,
           uint32_t receiver);

class FunctionChecks final : public analyzer::FlowEvents {
 public:
  // `summaries`, once complete, tell which calls release the caller's locks; before, none do.
  FunctionChecks(const FunctionScope& scope, const PackageDeclarations& declarations,
                 const std::vector<FunctionSummary>* summaries, const syntax::Tree& tree,
                 syntax::NodeId function, const analyzer::FlowWorkspace::Lists& lists,
                 uint32_t file, const std::function<int64_t(syntax::Pos)>& lineAt,
                 FunctionFindings& out)
      : scope_(scope), declarations_(declarations), summaries_(summaries), tree_(tree),
        function_(function), lists_(lists), file_(file), lineAt_(lineAt), out_(out),
        handedOn_(locksHandedOn(tree, function)) {}

  void acquiring(const analyzer::Acquisition& acquisition,
                 const analyzer::HeldState& before) override;
  void retakenAroundLoop(const analyzer::Acquisition& acquisition) override;
  void releasing(uint32_t lock, syntax::Pos pos, int64_t line,
                 const analyzer::HeldState& before) override;
  void calling(syntax::NodeId call, const analyzer::HeldState& held) override;
  void deferredAcquisition(const analyzer::LockCall& call, int64_t line,
                           const analyzer::HeldState& before) override;
  void deferringRelease(uint32_t lock, syntax::Pos pos, int64_t line,
                        const analyzer::HeldState& before) override;
  void returning(syntax::Pos pos, syntax::Pos end, int64_t line,
                 const analyzer::HeldState& state) override;
  void continuing(syntax::Pos body, syntax::Pos pos, syntax::Pos end,
                  const analyzer::HeldState& state) override;
  void releasesOf(syntax::NodeId call, std::vector<analyzer::ReleaseByCall>& out) override;
  bool neverReturns(syntax::NodeId call) override;

  // After the walk: the findings that need the whole function.
  void finish();

  // Whether the lock of that text is left unchecked in this function: the function hands it on
  // (handsOn) or calls a method on it the walk does not follow (converts).
  bool unchecked(std::string_view text) const { return handsOn(text) || converts(text); }

  // After the walk: what a quick fix of the leak of `region` inserts before which returns, or
  // no sites when some return that leaves it held may also be reached without it.
  FixSites leakFix(const analyzer::HeldRegion& region) const;

 private:
  // Whether the function hands the lock of that text to code it cannot see: its address
  // (`unlockOnce(&srv.lock)`, `sync.NewCond(&mu)`) or one of its methods as a value
  // (`NotifyStartedFunc = waitLock.Unlock`). That code may release it, or take it, at any
  // point: what the function holds of it is not the walk's to know.
  bool handsOn(std::string_view text) const { return handedOn_.contains(text); }
  // Whether the function calls a method on the lock of that text that the walk does not follow
  // (TryLock, TryRLock, DowngradeLock).
  bool converts(std::string_view text) const;
  const LockName& nameOf(uint32_t lock);
  // Whether some path of `state` holds an acquisition of `lock`.
  bool holdsSome(const analyzer::HeldState& state, uint32_t lock) const;
  // The line the latest acquisition of `lock` held in `state` was taken on.
  int64_t heldSince(const analyzer::HeldState& state, uint32_t lock) const;
  HeldLock heldLock(const analyzer::HeldState& state, uint32_t lock);
  // Whether the lock's receiver names one mutex all along the function.
  bool stable(uint32_t lock, bool acrossIterations) const;
  // The index of the finding in out_.findings, or nothing when it was already reported.
  std::optional<size_t> report(FindingKind kind, int64_t line, std::string message,
                               std::vector<RelatedSite> related = {});
  // Whether `pos` is inside a loop of the function (a statement there may run again).
  bool inLoop(syntax::Pos pos) const;
  // The start of the body of the innermost loop of the function holding `pos`, or nothing.
  std::optional<syntax::Pos> loopBodyAround(syntax::Pos pos) const;
  // The function's loop bodies by start, each with the index of the one around it (or -1);
  // found once, when first asked.
  struct LoopBody {
    syntax::Pos start;
    syntax::Pos end;
    int64_t parent;
  };
  const std::vector<LoopBody>& loopBodies() const;
  // Whether every path at `state` holds `lock`, once.
  bool releasableAt(const analyzer::HeldState& state, uint32_t lock);

  const FunctionScope& scope_;
  const PackageDeclarations& declarations_;
  const std::vector<FunctionSummary>* summaries_;
  const syntax::Tree& tree_;
  const syntax::NodeId function_;
  const analyzer::FlowWorkspace::Lists& lists_;
  const uint32_t file_;
  const std::function<int64_t(syntax::Pos)>& lineAt_;
  FunctionFindings& out_;
  std::unordered_map<uint32_t, LockName> names_;          // by lock
  std::unordered_map<uint32_t, int64_t> lastRelease_;     // by lock: the latest release's line
  std::unordered_set<std::string> reported_;              // a loop's second pass tells again
  std::unordered_set<syntax::NodeId> calls_;
  std::unordered_set<uint32_t> misreleased_;
  std::unordered_set<uint32_t> releasedReceivers_;  // receivers released so far
  // `defer mu.RUnlock()` where only mu.Lock() is held: a finding unless the function takes
  // the read lock somewhere (it may downgrade).
  struct DeferredMismatch {
    uint32_t lock;
    syntax::Pos pos;
    int64_t line;
    uint32_t held;
    int64_t heldSince;
  };
  std::vector<DeferredMismatch> deferredMismatches_;  // receivers released with the wrong kind
  std::unordered_map<uint32_t, int> deferredReleases_;  // by receiver: the deferred releases met
  // A deferred-lock finding whose fix holds only if nothing releases the lock after it and
  // its receiver names one mutex (both known once the walk is done).
  struct DeferredLockFix {
    size_t finding;
    uint32_t receiver;
    uint32_t lock;
  };
  std::vector<DeferredLockFix> deferredLockFixes_;
  // A return met holding an acquisition, and whether releasing there is right on every path:
  // the lock is held on each, once, and the receiver names one mutex.
  struct ReturnHolding {
    ByteRange at;  // the return statement, or the closing brace
    int64_t line;
    bool releasable;
  };
  std::unordered_map<syntax::Pos, std::vector<ReturnHolding>> returnsHolding_;  // by acquisition
  // By receiver: its explicit releases (the calls), each by paths that all hold it once; a
  // receiver released otherwise (by a call of the package, or where not every path holds it)
  // is in undeferrable_.
  std::unordered_map<uint32_t, std::vector<ByteRange>> releaseCalls_;
  // A path going on to a loop's next iteration holding an acquisition: by a continue, or off
  // the end of the body.
  struct ContinueHolding {
    syntax::Pos body;  // the loop's body
    ByteRange at;      // the continue statement; empty off the body's end
    bool releasable;
  };
  std::unordered_map<syntax::Pos, std::vector<ContinueHolding>> continuesHolding_;  // by acquisition
  std::unordered_set<uint64_t> continuesSeen_;  // acquisition << 32 | continue
  // A double-lock around a loop, whose fix is a release before the continues that bring it.
  struct AroundLoop {
    size_t finding;
    syntax::Pos start;  // the acquisition's call
    syntax::Pos end;
    uint32_t lock;
  };
  std::vector<AroundLoop> aroundLoops_;
  mutable std::optional<std::vector<LoopBody>> loops_;
  std::unordered_set<uint32_t> undeferrable_;
  analyzer::ReceiverText text_;
  using Texts = std::unordered_set<std::string_view>;  // views of the tree's text
  static Texts locksHandedOn(const syntax::Tree& tree, syntax::NodeId function);
  const Texts handedOn_;  // see handsOn
};

}  // namespace varnel::package
