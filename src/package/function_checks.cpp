// The checks of one function, told by its walk (see function_checks.h).
#include "package/function_checks.h"

#include <algorithm>

namespace varnel::package {

using analyzer::Acquisition;
using analyzer::HeldState;

namespace {

// The method that releases a lock of that type: "Unlock" or "RUnlock".
std::string_view releaseOf(std::string_view lockType) {
  return lockType == "RLock" ? "RUnlock" : "Unlock";
}

std::string_view rootOf(std::string_view text) { return text.substr(0, text.find('.')); }

std::string line(int64_t number) { return "line " + std::to_string(number); }

bool contains(std::span<const uint32_t> sorted, uint32_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// The method name of the call at `pos` when its text is exactly `receiver.method(`: what a fix
// that changes the method replaces.
std::optional<ByteRange> methodNameAt(std::string_view source, syntax::Pos pos,
                                      std::string_view receiver, std::string_view method) {
  if (pos > source.size()) return std::nullopt;
  const std::string_view call = source.substr(pos);
  if (!call.starts_with(receiver) || call.substr(receiver.size()).substr(0, 1) != "." ||
      !call.substr(receiver.size() + 1).starts_with(method) ||
      call.substr(receiver.size() + 1 + method.size()).substr(0, 1) != "(")
    return std::nullopt;
  const auto start = static_cast<uint32_t>(pos + receiver.size() + 1);
  return ByteRange{start, static_cast<uint32_t>(start + method.size())};
}

// A fix that writes `release` for the method named at `site`.
FixSites methodFix(std::string receiver, std::string_view release, ByteRange site) {
  FixSites fix;
  fix.receiver = std::move(receiver);
  fix.release = release;
  fix.sites = {site};
  return fix;
}

// A receiver a fix may write again as it is: on one line, without comments.
bool writableReceiver(std::string_view receiver) {
  return !receiver.empty() && receiver.find_first_of("\n\r") == std::string_view::npos &&
         receiver.find("/*") == std::string_view::npos &&
         receiver.find("//") == std::string_view::npos;
}

}  // namespace

bool takesArguments(const syntax::Tree& tree, const Acquisition& acquisition) {
  const std::string_view text = tree.source();
  if (acquisition.end < 2 || acquisition.end > text.size()) return false;
  size_t at = acquisition.end - 1;  // the closing parenthesis
  while (at > acquisition.start) {
    const char c = text[--at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c != '(';
  }
  return false;
}

bool keyed(const syntax::Tree& tree, const analyzer::FlowWorkspace::Lists& lists,
           uint32_t receiver) {
  return std::any_of(lists.acquisitions.begin(), lists.acquisitions.end(),
                     [&](const Acquisition& acquisition) {
                       return lists.locks[acquisition.lock].receiver == receiver &&
                              takesArguments(tree, acquisition);
                     });
}

// The operands of `&x` and of lock methods taken as values (x.Unlock not called) in the
// function's subtree, its literals included.
FunctionChecks::Texts FunctionChecks::locksHandedOn(const syntax::Tree& tree,
                                                    syntax::NodeId function) {
  Texts handed;
  const syntax::NodeId first = tree.subtreeBegin(function);
  // Selectors of a lock method's name (few), ascending; then those a call calls are dropped.
  std::vector<syntax::NodeId> methods;
  for (syntax::NodeId id = first; id <= function; ++id) {
    const syntax::NodeKind kind = tree.kind(id);
    if (kind == syntax::NodeKind::UnaryExpr && tree.hasChildren(id) &&
        tree.text(id).starts_with("&")) {
      handed.emplace(tree.text(tree.lastChild(id)));
    } else if (kind == syntax::NodeKind::SelectorExpr && tree.hasChildren(id)) {
      const std::string_view method = tree.text(tree.selectedName(id));
      if (std::any_of(analyzer::kLockMethods.begin(), analyzer::kLockMethods.end(),
                      [&](const analyzer::LockMethod& row) { return row.name == method; }))
        methods.push_back(id);
    }
  }
  if (methods.empty()) return handed;
  std::vector<bool> called(methods.size(), false);
  for (syntax::NodeId id = first; id <= function; ++id) {
    if (tree.kind(id) != syntax::NodeKind::CallExpr || !tree.hasChildren(id)) continue;
    const auto at = std::lower_bound(methods.begin(), methods.end(), tree.firstChild(id));
    if (at != methods.end() && *at == tree.firstChild(id)) called[at - methods.begin()] = true;
  }
  for (size_t i = 0; i < methods.size(); ++i) {
    if (!called[i]) handed.emplace(tree.text(tree.operand(methods[i])));
  }
  return handed;
}

const LockName& FunctionChecks::nameOf(uint32_t lock) {
  auto [it, added] = names_.try_emplace(lock);
  if (added) it->second = scope_.nameLock(lists_.locks[lock].varName);
  return it->second;
}

bool FunctionChecks::holdsSome(const HeldState& state, uint32_t lock) const {
  return std::any_of(state.held.begin(), state.held.end(),
                     [&](uint32_t id) { return lists_.acquisitions[id].lock == lock; });
}

int64_t FunctionChecks::heldSince(const HeldState& state, uint32_t lock) const {
  int64_t since = 0;
  for (uint32_t id : state.held) {
    const Acquisition& acquisition = lists_.acquisitions[id];
    if (acquisition.lock == lock) since = std::max(since, acquisition.line);
  }
  return since;
}

HeldLock FunctionChecks::heldLock(const HeldState& state, uint32_t lock) {
  const analyzer::FlowLock& flowLock = lists_.locks[lock];
  // A lock handed on has no class here: the order it is taken in is not the function's.
  const std::string lockClass = handsOn(flowLock.varName) ? std::string() : nameOf(lock).lockClass;
  return {flowLock.varName,         flowLock.lockType,   lockClass,
          heldSince(state, lock),   stable(lock, false), scope_.isSyncLock(flowLock.varName)};
}

// mu.TryLock() takes the lock on some paths, which the walk does not know; gVisor's
// mu.DowngradeLock() turns the write lock into a read lock, released by RUnlock (sentry/mm's
// io.go takes activeMu.Lock(), downgrades it and read-unlocks it).
bool FunctionChecks::converts(std::string_view text) const {
  const std::string_view body = tree_.text(function_);
  for (std::string_view method : {".TryLock(", ".TryRLock(", ".DowngradeLock("}) {
    std::string call(text);
    call += method;
    if (body.find(call) != std::string_view::npos) return true;
  }
  return false;
}

// A receiver that is not a plain name path may be another mutex each time (m[k], f().mu); one
// whose root the function assigns again (or a range clause sets) may name another mutex after
// it. Across a loop's iterations, any assignment of the root may change it.
bool FunctionChecks::stable(uint32_t lock, bool acrossIterations) const {
  const std::string& text = lists_.locks[lock].varName;
  if (!isNamePath(text) || keyed(tree_, lists_, lists_.locks[lock].receiver) || unchecked(text))
    return false;
  const std::string_view root = rootOf(text);
  return acrossIterations ? !scope_.assigned(root) : !scope_.varies(root);
}

std::optional<size_t> FunctionChecks::report(FindingKind kind, int64_t at, std::string message,
                                             std::vector<RelatedSite> related) {
  std::string key = std::to_string(static_cast<int>(kind)) + ':' + std::to_string(at) + ':' + message;
  if (!reported_.insert(std::move(key)).second) return std::nullopt;
  out_.findings.push_back({kind, file_, at, std::move(message), std::move(related), {}});
  return out_.findings.size() - 1;
}

const std::vector<FunctionChecks::LoopBody>& FunctionChecks::loopBodies() const {
  if (loops_) return *loops_;
  loops_.emplace();
  for (syntax::NodeId id = tree_.subtreeBegin(function_); id < function_; ++id) {
    const syntax::NodeKind kind = tree_.kind(id);
    if ((kind != syntax::NodeKind::ForStmt && kind != syntax::NodeKind::RangeStmt) ||
        !tree_.hasChildren(id) || tree_.kind(tree_.lastChild(id)) != syntax::NodeKind::Block)
      continue;
    const syntax::Node& body = tree_.node(tree_.lastChild(id));
    loops_->push_back({body.start, body.end, -1});
  }
  // By start; each body's parent is the nearest one before it that holds it (bodies nest).
  std::sort(loops_->begin(), loops_->end(),
            [](const LoopBody& a, const LoopBody& b) { return a.start < b.start; });
  std::vector<int64_t> open;
  for (size_t i = 0; i < loops_->size(); ++i) {
    while (!open.empty() && (*loops_)[open.back()].end <= (*loops_)[i].start) open.pop_back();
    (*loops_)[i].parent = open.empty() ? -1 : open.back();
    open.push_back(static_cast<int64_t>(i));
  }
  return *loops_;
}

std::optional<syntax::Pos> FunctionChecks::loopBodyAround(syntax::Pos pos) const {
  const std::vector<LoopBody>& loops = loopBodies();
  const auto after = std::upper_bound(loops.begin(), loops.end(), pos,
                                      [](syntax::Pos at, const LoopBody& body) { return at < body.start; });
  // The last body starting at or before `pos`, or one of the bodies around it.
  for (int64_t i = static_cast<int64_t>(after - loops.begin()) - 1; i >= 0; i = loops[i].parent) {
    if (pos < loops[i].end) return loops[i].start;
  }
  return std::nullopt;
}

bool FunctionChecks::inLoop(syntax::Pos pos) const { return loopBodyAround(pos).has_value(); }

void FunctionChecks::acquiring(const Acquisition& acquisition, const HeldState& before) {
  const analyzer::FlowLock& taken = lists_.locks[acquisition.lock];
  for (uint32_t lock : before.mustHold) {
    const analyzer::FlowLock& held = lists_.locks[lock];
    if (held.receiver == taken.receiver) {
      // m.Lock(); go func() { ...; m.Unlock() }(); m.Lock(): the second waits for the literal.
      // Only package sync's locks are known not to be reentrant: another lock type may count
      // (containers/storage's file locks).
      if (!stable(lock, false) || lists_.releasedInLiteral(taken.varName) ||
          !scope_.isSyncLock(taken.varName))
        continue;
      const int64_t since = heldSince(before, lock);
      const bool bothRead = held.lockType == "RLock" && taken.lockType == "RLock";
      if (misreleased_.contains(taken.receiver)) continue;  // already reported: a fatal error
      report(bothRead ? FindingKind::RecursiveRLock : FindingKind::DoubleLock, acquisition.line,
             taken.varName + "." + std::string(taken.lockType) + "() while " + held.varName +
                 " is already " + (bothRead ? "read-held (" : "held (") +
                 std::string(held.lockType) + " at " + line(since) + ")" +
                 (bothRead ? ": a writer waiting in between deadlocks both" : ": this deadlocks"),
             {{file_, since, "first taken here"}});
      continue;
    }
    const std::string& from = nameOf(lock).lockClass;
    const std::string& to = nameOf(acquisition.lock).lockClass;
    if (from.empty() || to.empty() || from == to || handsOn(held.varName) ||
        handsOn(taken.varName))
      continue;
    out_.order.push_back({from, to, file_, acquisition.line,
                          taken.varName + " is locked while " + held.varName + " is held (" +
                              line(heldSince(before, lock)) + ")"});
  }
}

void FunctionChecks::retakenAroundLoop(const Acquisition& acquisition) {
  if (!stable(acquisition.lock, true)) return;
  const analyzer::FlowLock& lock = lists_.locks[acquisition.lock];
  if (lists_.releasedInLiteral(lock.varName) || !scope_.isSyncLock(lock.varName)) return;
  const bool read = lock.lockType == "RLock";
  const std::optional<size_t> finding = report(
      read ? FindingKind::RecursiveRLock : FindingKind::DoubleLock, acquisition.line,
         lock.varName + "." + std::string(lock.lockType) +
             "() is reached again on the loop's next iteration while still held from the "
             "previous one" +
             (read ? ": a writer waiting in between deadlocks it" : ": this deadlocks"));
  if (finding && !read)
    aroundLoops_.push_back({*finding, acquisition.start, acquisition.end, acquisition.lock});
}

bool FunctionChecks::releasableAt(const HeldState& state, uint32_t lock) {
  const uint32_t receiver = lists_.locks[lock].receiver;
  const auto sameMutex = std::count_if(state.held.begin(), state.held.end(), [&](uint32_t other) {
    return lists_.locks[lists_.acquisitions[other].lock].receiver == receiver;
  });
  return contains(state.mustHold, lock) && sameMutex == 1;
}

void FunctionChecks::continuing(syntax::Pos body, syntax::Pos pos, syntax::Pos end,
                                const HeldState& state) {
  // The first pass over the loop's body tells what one iteration holds; a later one starts
  // from what the iterations before carried around, which the fix is to end.
  for (uint32_t id : state.held) {
    const Acquisition& acquisition = lists_.acquisitions[id];
    if (continuesSeen_.insert((uint64_t{acquisition.start} << 32) | pos).second)
      continuesHolding_[acquisition.start].push_back(
          {body, {pos, end}, releasableAt(state, acquisition.lock)});
  }
}

void FunctionChecks::releasing(uint32_t lock, syntax::Pos pos, int64_t at,
                               const HeldState& before) {
  const analyzer::FlowLock& released = lists_.locks[lock];
  const std::string_view release = releaseOf(released.lockType);
  const bool holds = holdsSome(before, lock);
  const auto previous = lastRelease_.find(lock);
  // A goroutine of the function may have taken it since (`go func() { mu.Lock(); ... }()`).
  // Only package sync's locks must be released as they were taken (containers/storage's file
  // locks release a read lock with Unlock).
  if (!holds && stable(lock, false) && !lists_.takenInLiteral(released.varName) &&
      scope_.isSyncLock(released.varName)) {
    if (std::binary_search(before.released.begin(), before.released.end(), lock) &&
        previous != lastRelease_.end()) {
      report(FindingKind::BadRelease, at,
             released.varName + "." + std::string(release) +
                 "() again: every path here has already released it (" +
                 line(previous->second) + "), and a second release is a fatal error",
             {{file_, previous->second, "released here"}});
    } else {
      for (uint32_t other : before.mustHold) {
        const analyzer::FlowLock& held = lists_.locks[other];
        if (held.receiver != released.receiver || other == lock) continue;
        const int64_t since = heldSince(before, other);
        const std::optional<size_t> finding = report(
            FindingKind::BadRelease, at,
            released.varName + "." + std::string(release) + "() of a lock held here only as " +
                std::string(held.lockType) + " (" + line(since) + "): a fatal error",
            {{file_, since, "taken here"}});
        // The release of the kind held, where every path holds it that way.
        const std::optional<ByteRange> method =
            methodNameAt(tree_.source(), pos, released.varName, release);
        if (finding && method && writableReceiver(released.varName))
          out_.findings[*finding].fix = methodFix(released.varName, releaseOf(held.lockType), *method);
        misreleased_.insert(released.receiver);
        break;
      }
    }
  }
  // What "release with defer" would remove.
  const auto sameMutex = std::count_if(before.held.begin(), before.held.end(), [&](uint32_t id) {
    return lists_.locks[lists_.acquisitions[id].lock].receiver == released.receiver;
  });
  const std::optional<ByteRange> method =
      methodNameAt(tree_.source(), pos, released.varName, release);
  if (method && contains(before.mustHold, lock) && sameMutex == 1 &&
      tree_.source().substr(method->end, 2) == "()") {
    releaseCalls_[released.receiver].push_back({static_cast<uint32_t>(pos), method->end + 2});
  } else {
    undeferrable_.insert(released.receiver);
  }
  lastRelease_[lock] = at;
  releasedReceivers_.insert(released.receiver);
}

void FunctionChecks::calling(syntax::NodeId call, const HeldState& held) {
  if (!calls_.insert(call).second) return;
  std::optional<CallTarget> target = scope_.callTarget(call);
  if (!target) return;
  HeldCall record;
  record.target = std::move(*target);
  record.callee = std::string(tree_.text(tree_.firstChild(call)));
  record.file = file_;
  record.line = lineAt_(tree_.node(call).start);
  for (uint32_t lock : held.mustHold) record.held.push_back(heldLock(held, lock));
  out_.calls.push_back(std::move(record));
}

void FunctionChecks::deferringRelease(uint32_t lock, syntax::Pos pos, int64_t at,
                                      const HeldState& before) {
  const analyzer::FlowLock& released = lists_.locks[lock];
  ++deferredReleases_[released.receiver];
  if (!stable(lock, false) || holdsSome(before, lock) || !scope_.isSyncLock(released.varName))
    return;
  for (uint32_t other : before.mustHold) {
    if (other != lock && lists_.locks[other].receiver == released.receiver) {
      deferredMismatches_.push_back({lock, pos, at, other, heldSince(before, other)});
      return;
    }
  }
}

void FunctionChecks::returning(syntax::Pos pos, syntax::Pos end, int64_t at,
                               const HeldState& state) {
  for (uint32_t id : state.held) {
    const Acquisition& acquisition = lists_.acquisitions[id];
    const uint32_t receiver = lists_.locks[acquisition.lock].receiver;
    const auto sameMutex = std::count_if(state.held.begin(), state.held.end(), [&](uint32_t other) {
      return lists_.locks[lists_.acquisitions[other].lock].receiver == receiver;
    });
    // Whether the receiver names one mutex is asked once the walk is done (leakFix).
    const bool releasable = contains(state.mustHold, acquisition.lock) && sameMutex == 1;
    returnsHolding_[acquisition.start].push_back({{pos, end}, at, releasable});
  }
  for (uint32_t lock : state.deferredOnEvery) {
    if (!std::binary_search(state.released.begin(), state.released.end(), lock)) continue;
    const auto previous = lastRelease_.find(lock);
    if (holdsSome(state, lock) || previous == lastRelease_.end() || !stable(lock, false)) continue;
    const analyzer::FlowLock& released = lists_.locks[lock];
    // `defer mu.RLock()` after the release takes it back before the earlier deferred release
    // runs (deferred calls run last first).
    if (lists_.takenBackOnReturn(released.receiver) || lists_.takenInLiteral(released.varName) ||
        !scope_.isSyncLock(released.varName))
      continue;
    const std::string_view release = releaseOf(released.lockType);
    report(FindingKind::BadRelease, at,
           "the deferred " + released.varName + "." + std::string(release) + "() (" +
               line(released.deferLine) +
               ") releases it again when the function returns here: every path here has "
               "already released it (" +
               line(previous->second) + "), and a second release is a fatal error",
           {{file_, released.deferLine, "deferred here"}, {file_, previous->second, "released here"}});
  }
}

void FunctionChecks::releasesOf(syntax::NodeId call, std::vector<analyzer::ReleaseByCall>& out) {
  if (summaries_ == nullptr) return;
  const std::optional<CallTarget> target = scope_.callTarget(call);
  if (!target) return;
  for (const Acquired& dropped : (*summaries_)[target->function].drops) {
    if (dropped.reacquires) continue;
    std::string text = textAtCall(dropped, *target);
    if (!text.empty()) out.push_back({std::move(text), dropped.lockType});
  }
}

// t.Fatal(...), t.FailNow(), t.Skip(...) where t is a testing.T, B, F, TB or an interface of the
// package like them, whatever names it: a parameter, a local, a field (s.t.Fatalf).
bool FunctionChecks::neverReturns(syntax::NodeId call) {
  if (!tree_.hasChildren(call)) return false;
  const syntax::NodeId fun = tree_.firstChild(call);
  if (tree_.kind(fun) != syntax::NodeKind::SelectorExpr || !tree_.hasChildren(fun)) return false;
  const syntax::NodeId name = tree_.selectedName(fun);
  const std::string_view method = tree_.text(name);
  static constexpr std::string_view kStops[] = {"Fatal", "Fatalf", "FailNow",
                                                "Skip",  "Skipf",  "SkipNow"};
  if (std::find(std::begin(kStops), std::end(kStops), method) == std::end(kStops)) return false;
  const std::string_view base = baseTypeName(scope_.typeOfExpression(tree_.operand(fun)));
  return base == "testing.T" || base == "testing.B" || base == "testing.F" ||
         base == "testing.TB" || declarations_.testingLike.contains(base);
}

void FunctionChecks::finish() {
  // A lock carried around a loop only by continues: released before each of them.
  for (const AroundLoop& around : aroundLoops_) {
    const std::optional<syntax::Pos> body = loopBodyAround(around.start);
    if (!body) continue;
    std::vector<ByteRange> sites;
    bool releasable = true;
    const auto continues = continuesHolding_.find(around.start);
    if (continues == continuesHolding_.end()) continue;
    for (const ContinueHolding& held : continues->second) {
      if (held.body != *body) continue;
      releasable = releasable && held.releasable && held.at.start != held.at.end;
      sites.push_back(held.at);
    }
    const analyzer::FlowLock& lock = lists_.locks[around.lock];
    const std::string_view call = tree_.source().substr(around.start, around.end - around.start);
    std::string suffix = ".";
    suffix += lock.lockType;
    suffix += "()";
    if (!releasable || sites.empty() || !call.ends_with(suffix) || !stable(around.lock, false))
      continue;
    const std::string_view receiver = call.substr(0, call.size() - suffix.size());
    if (!writableReceiver(receiver)) continue;
    std::sort(sites.begin(), sites.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
    FixSites& fix = out_.findings[around.finding].fix;
    fix.receiver = std::string(receiver);
    fix.release = releaseOf(lock.lockType);
    fix.sites = std::move(sites);
  }
  // A release after the deferred one's defer would release it twice once fixed.
  for (const DeferredLockFix& fix : deferredLockFixes_) {
    if (releasedReceivers_.contains(fix.receiver) || deferredReleases_.contains(fix.receiver) ||
        !stable(fix.lock, false))
      out_.findings[fix.finding].fix = {};
  }
  for (const DeferredMismatch& mismatch : deferredMismatches_) {
    const bool takesIt = std::any_of(
        lists_.acquisitions.begin(), lists_.acquisitions.end(),
        [&](const Acquisition& acquisition) { return acquisition.lock == mismatch.lock; });
    if (takesIt) continue;
    const analyzer::FlowLock& released = lists_.locks[mismatch.lock];
    const std::string_view release = releaseOf(released.lockType);
    const std::optional<size_t> finding = report(
        FindingKind::BadRelease, mismatch.line,
        "defer " + released.varName + "." + std::string(release) +
            "() of a lock held here only as " + std::string(lists_.locks[mismatch.held].lockType) +
            " (" + line(mismatch.heldSince) + "): a fatal error when the function returns",
        {{file_, mismatch.heldSince, "taken here"}});
    // The deferred release of the kind held, where it is the mutex's only release and runs once.
    const std::optional<ByteRange> method =
        methodNameAt(tree_.source(), mismatch.pos, released.varName, release);
    if (finding && method && writableReceiver(released.varName) && !inLoop(mismatch.pos) &&
        !releasedReceivers_.contains(released.receiver) &&
        deferredReleases_[released.receiver] == 1)
      out_.findings[*finding].fix =
          methodFix(released.varName, releaseOf(lists_.locks[mismatch.held].lockType), *method);
  }
}

void FunctionChecks::deferredAcquisition(const analyzer::LockCall& call, int64_t at,
                                         const HeldState& before) {
  const std::string receiver(text_.render(tree_, call.receiver));
  // mu.Unlock(); defer mu.Lock(): the caller's lock, dropped for a while and taken back on the
  // way out (testing's B.Run, crypto/tls).
  if (const auto known = lists_.receivers.find(receiver);
      known != lists_.receivers.end() && releasedReceivers_.contains(known->second))
    return;
  const std::string_view method = call.method().name;
  const std::string_view release = releaseOf(call.method().lockType);
  const std::optional<size_t> finding =
      report(FindingKind::DeferredLock, at,
             "defer " + receiver + "." + std::string(method) +
                 "() takes the lock when the function returns; " + receiver + "." +
                 std::string(release) + "() was meant");
  if (!finding) return;
  // The release is right where every path holds the lock this way, once, the defer runs once
  // (no loop around it), and nothing releases it after (finish() looks).
  std::string key(call.method().lockType);
  key += ' ';
  key += receiver;
  const auto known = lists_.lockIndex.find(key);
  if (known == lists_.lockIndex.end() || !contains(before.mustHold, known->second) ||
      inLoop(call.pos))
    return;
  const uint32_t mutex = lists_.locks[known->second].receiver;
  const auto sameMutex = std::count_if(before.held.begin(), before.held.end(), [&](uint32_t id) {
    return lists_.locks[lists_.acquisitions[id].lock].receiver == mutex;
  });
  const std::string_view written = tree_.text(call.receiver);
  const std::optional<ByteRange> site = methodNameAt(tree_.source(), call.pos, written, method);
  if (sameMutex != 1 || !site || !writableReceiver(written)) return;
  out_.findings[*finding].fix = methodFix(std::string(written), release, *site);
  deferredLockFixes_.push_back({*finding, mutex, known->second});
}

FixSites FunctionChecks::leakFix(const analyzer::HeldRegion& region) const {
  const std::string_view call =
      tree_.source().substr(region.acquireStart, region.acquireEnd - region.acquireStart);
  std::string suffix = ".";  // piece by piece: g++ 12 -O3 warns (-Wrestrict) of "." + string
  suffix += region.LockType;
  suffix += "()";
  if (!call.ends_with(suffix)) return {};
  const std::string_view receiver = call.substr(0, call.size() - suffix.size());
  if (!writableReceiver(receiver)) return {};
  const auto found = returnsHolding_.find(region.acquireStart);
  const auto lock = lists_.acquisitionAt.find(region.acquireStart);
  if (found == returnsHolding_.end() || lock == lists_.acquisitionAt.end() ||
      !stable(lists_.acquisitions[lock->second].lock, false))
    return {};
  std::vector<ReturnHolding> returns = found->second;
  const auto byLine = [](const ReturnHolding& a, const ReturnHolding& b) { return a.line < b.line; };
  std::sort(returns.begin(), returns.end(), byLine);
  std::vector<ByteRange> sites;
  for (const analyzer::PathEnd& end : region.ends) {
    if (end.kind != analyzer::PathEndKind::Returns) continue;
    std::optional<ByteRange> at;
    const auto [first, last] = std::equal_range(returns.begin(), returns.end(),
                                                ReturnHolding{{}, end.line, false}, byLine);
    for (const ReturnHolding& held : std::span<const ReturnHolding>(first, last)) {
      // Two returns on one line, or one reached where releasing it is not right.
      if (!held.releasable || (at && *at != held.at)) return {};
      at = held.at;
    }
    if (!at) return {};
    sites.push_back(*at);
  }
  std::sort(sites.begin(), sites.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  if (sites.empty()) return {};
  FixSites fix;
  fix.receiver = std::string(receiver);
  fix.release = releaseOf(region.LockType);
  fix.sites = std::move(sites);
  // Release with defer: the mutex taken once, released only by calls of its own where every
  // path holds it, none deferred, not in a loop.
  std::string key(region.LockType);
  key += ' ';
  key += region.VarName;
  const auto index = lists_.lockIndex.find(key);
  if (index == lists_.lockIndex.end()) return fix;
  const uint32_t mutex = lists_.locks[index->second].receiver;
  const auto taken = std::count_if(
      lists_.acquisitions.begin(), lists_.acquisitions.end(),
      [&](const Acquisition& acquisition) { return lists_.locks[acquisition.lock].receiver == mutex; });
  const auto releases = releaseCalls_.find(mutex);
  const std::optional<syntax::NodeId> body = tree_.funcBody(function_);
  if (taken != 1 || releases == releaseCalls_.end() || undeferrable_.contains(mutex) ||
      deferredReleases_.contains(mutex) || lists_.releasedInLiteral(region.VarName) ||
      inLoop(region.acquireStart) || !body)
    return fix;
  std::vector<ByteRange> calls = releases->second;
  std::sort(calls.begin(), calls.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  fix.deferAfter = ByteRange{region.acquireStart, region.acquireEnd};
  fix.releases = std::move(calls);
  fix.bodyEnd = tree_.node(*body).end - 1;
  return fix;
}

}  // namespace varnel::package
