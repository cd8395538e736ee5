// The walk of one function body: statements in text order, each compound statement joining the
// states of its paths, so that every statement is visited once (twice in a loop whose body
// carries an acquisition back to its head).
//
// The state of a path is the set of acquisitions it holds and the set of locks it has a
// deferred release for. Where paths join, the sets are united ("held on some path"). Each
// acquisition keeps the line its current range opened on; a range closes where the path stops
// holding it (a release, a return, a jump, the end of a branch that the joined path does not
// continue) and opens again where a joined path brings it back.
#include "analyzer/held_flow.h"

#include <algorithm>
#include <array>

#include "analyzer/assignments.h"

namespace varnel::analyzer {

using syntax::NodeId;
using syntax::NodeKind;
using syntax::Pos;

namespace {

// A path holding more acquisitions at once than this, or a walk visiting statements more
// often than kVisitsPerNode times the body's nodes (loops nested in loops that each carry an
// acquisition around), is beyond the walk: its cost would grow with the product of the two.
constexpr size_t kMaxHeld = 64;
constexpr size_t kVisitsPerNode = 4;

enum class Callee { Builtin, Package, Testing };
struct NeverReturningCall {
  Callee callee;
  std::string_view qualifier;
  std::string_view name;
};
constexpr NeverReturningCall kNeverReturningCalls[] = {
#define NEVER_RETURNS(callee, qualifier, name) {Callee::callee, qualifier, name},
#include "analyzer/never_returning_calls.def"
#undef NEVER_RETURNS
};

// The parameter types whose values a NEVER_RETURNS(testing, ...) row is called on, as written.
constexpr std::array<std::string_view, 4> kTestingParameterTypes = {"*testing.T", "*testing.B",
                                                                    "*testing.F", "testing.TB"};

using Ids = std::vector<uint32_t>;  // ascending

// A condition's outcome that a path knows: it tested the condition's text, or assigned a
// boolean local a constant (`held = true`), and nothing it names was assigned since.
struct Fact {
  std::string_view condition;
  bool holds = false;
  friend bool operator==(const Fact&, const Fact&) = default;
};

struct FlowState {
  bool reachable = false;
  std::vector<Fact> facts;  // by condition text
  Ids held;      // acquisitions
  Ids deferred;  // locks whose release a deferred call makes
  // For the checks (FlowEvents), where paths join these keep what holds on every path:
  Ids mustHold;  // locks
  Ids released;  // locks taken and then released, with no acquisition of them held
  Ids mustDefer;  // locks with a `defer mu.Unlock()` statement of their own
};

bool contains(const Ids& ids, uint32_t id) {
  return std::binary_search(ids.begin(), ids.end(), id);
}

void insertSorted(Ids& ids, uint32_t id) {
  const auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at == ids.end() || *at != id) ids.insert(at, id);
}

void eraseSorted(Ids& ids, uint32_t id) {
  const auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at != ids.end() && *at == id) ids.erase(at);
}

void intersectSorted(Ids& into, const Ids& with) {
  std::erase_if(into, [&](uint32_t id) { return !contains(with, id); });
}

void uniteSorted(Ids& into, const Ids& from) {
  if (std::includes(into.begin(), into.end(), from.begin(), from.end())) return;
  Ids united;
  united.reserve(into.size() + from.size());
  std::set_union(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(united));
  into = std::move(united);
}

// `into` becomes the state of either path.
void unite(FlowState& into, const FlowState& from) {
  if (!from.reachable) return;
  if (!into.reachable) {
    into = from;
    return;
  }
  uniteSorted(into.held, from.held);
  uniteSorted(into.deferred, from.deferred);
  intersectSorted(into.mustHold, from.mustHold);
  intersectSorted(into.released, from.released);
  intersectSorted(into.mustDefer, from.mustDefer);
  std::erase_if(into.facts, [&](const Fact& fact) {
    return std::find(from.facts.begin(), from.facts.end(), fact) == from.facts.end();
  });
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether `text` names `name` as a whole word.
bool mentions(std::string_view text, std::string_view name) {
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end])))
      return true;
  }
  return false;
}

// Forgets the facts a call may change: those of conditions that call or select.
void forgetFactsCallsMayChange(std::vector<Fact>& facts) {
  std::erase_if(facts, [](const Fact& fact) {
    return fact.condition.find_first_of(".(") != std::string_view::npos;
  });
}

// Whether `condition` reads `name != nil`.
bool testsNotNil(std::string_view condition, std::string_view name) {
  constexpr std::string_view kNotNil = " != nil";
  return condition.size() == name.size() + kNotNil.size() && condition.starts_with(name) &&
         condition.ends_with(kNotNil);
}

void forgetFactsNaming(std::vector<Fact>& facts, std::string_view name) {
  std::erase_if(facts, [&](const Fact& fact) { return mentions(fact.condition, name); });
}

void learn(std::vector<Fact>& facts, std::string_view condition, bool holds) {
  std::erase_if(facts, [&](const Fact& fact) { return fact.condition == condition; });
  if (facts.size() < 16) facts.push_back({condition, holds});  // a few: the cost of each join
}

// The outcome of `condition` that `facts` know: its own, or its negation's.
std::optional<bool> outcomeOf(const std::vector<Fact>& facts, std::string_view condition) {
  const bool negated = condition.starts_with("!") && condition.size() > 1;
  const std::string_view plain = negated ? condition.substr(1) : condition;
  for (const Fact& fact : facts) {
    if (fact.condition == condition) return fact.holds;
    if (negated && fact.condition == plain) return !fact.holds;
  }
  return std::nullopt;
}

// Whether every path of `part` is already one of `whole`'s.
bool within(const FlowState& part, const FlowState& whole) {
  if (!part.reachable) return true;
  if (!whole.reachable) return false;
  return std::includes(whole.held.begin(), whole.held.end(), part.held.begin(), part.held.end()) &&
         std::includes(whole.deferred.begin(), whole.deferred.end(), part.deferred.begin(),
                       part.deferred.end());
}

bool isStatementKind(NodeKind kind) {
  return kind >= NodeKind::BadStmt && kind <= NodeKind::RangeStmt;
}

// A statement that a break, continue or fallthrough leaves, and the paths that left it so.
struct JumpTarget {
  std::string_view label;
  bool loop = false;
  FlowState breaks;
  FlowState continues;
  FlowState fallsThrough;
};

// While alive, the walk is in one more branch of the innermost loop's body.
class BranchScope {
 public:
  explicit BranchScope(std::vector<int>& branchesInLoop) : branchesInLoop_(branchesInLoop) {
    if (!branchesInLoop_.empty()) ++branchesInLoop_.back();
  }
  ~BranchScope() {
    if (!branchesInLoop_.empty()) --branchesInLoop_.back();
  }
  BranchScope(const BranchScope&) = delete;
  BranchScope& operator=(const BranchScope&) = delete;

 private:
  std::vector<int>& branchesInLoop_;
};

// Where a path returns: the return statement, or the body's closing brace.
struct ReturnText {
  syntax::Pos start = 0;
  syntax::Pos end = 0;
};

class FunctionWalk {
 public:
  FunctionWalk(const syntax::LineTable& lines, const LineNumbering& numbering,
               const syntax::Tree& tree, FlowWorkspace::Lists& lists)
      : lines_(lines), numbering_(numbering), tree_(tree), lists_(lists) {}

  WalkOutcome run(NodeId body) {
    visitBudget_ = kVisitsPerNode * tree_.subtreeSize(body) + 64;
    current_.reachable = true;
    statement(body, {});
    if (exceeded_) return WalkOutcome::Exceeded;
    // Falling off the end returns at the closing brace; the lock is held up to the line before
    // it (a body on one line: that line).
    const int64_t braceLine = lastLine(body);
    leave(PathEndKind::Returns, braceLine, std::max(braceLine - 1, lineAt(tree_.node(body).start)),
          {tree_.node(body).end - 1, tree_.node(body).end});
    return WalkOutcome::Followed;
  }

 private:
  int64_t lineAt(Pos pos) const { return numbering_.line(lines_, pos); }
  int64_t firstLine(NodeId node) const { return lineAt(tree_.node(node).start); }
  int64_t lastLine(NodeId node) const {
    const syntax::Node& n = tree_.node(node);
    return lineAt(n.end > n.start ? n.end - 1 : n.start);
  }

  // Calls `visit` on each child of `parent` in text order. The children wait on a stack shared
  // by every open statement, so the walk allocates per nesting level only once.
  template <class Visit>
  void forEachChild(NodeId parent, Visit&& visit) {
    std::vector<NodeId>& stack = lists_.children;
    const size_t base = stack.size();
    const NodeId first = tree_.subtreeBegin(parent);
    for (NodeId child = parent; child > first;) {
      --child;
      stack.push_back(child);
      child = tree_.subtreeBegin(child);
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    const size_t end = stack.size();
    for (size_t i = base; i < end && !exceeded_; ++i) {
      following_ = {i + 1, end};
      visit(stack[i]);
    }
    stack.resize(base);
  }

  void statement(NodeId stmt, std::string_view label) {
    if (exceeded_) return;
    if (++visits_ > visitBudget_) {
      exceeded_ = true;
      return;
    }
    switch (tree_.kind(stmt)) {
      case NodeKind::Block:
        forEachChild(stmt, [&](NodeId child) { statement(child, {}); });
        return;
      case NodeKind::ExprStmt:
        callStatement(stmt);
        return;
      case NodeKind::DeferStmt:
        deferStatement(stmt);
        return;
      case NodeKind::GoStmt:
        if (tree_.hasChildren(stmt) && tree_.kind(tree_.lastChild(stmt)) == NodeKind::CallExpr)
          releasesByCall(tree_.lastChild(stmt), CallTiming::InGoroutine);
        return;
      case NodeKind::ReturnStmt:
        returnStatement(stmt);
        return;
      case NodeKind::BranchStmt:
        branchStatement(stmt);
        return;
      case NodeKind::LabeledStmt:
        labeledStatement(stmt);
        return;
      case NodeKind::AssignStmt:
      case NodeKind::DeclStmt:
      case NodeKind::SendStmt:
      case NodeKind::IncDecStmt:
        tellCalls(stmt);
        noteAssignments(stmt);
        return;
      case NodeKind::IfStmt:
        ifStatement(stmt);
        return;
      case NodeKind::SwitchStmt:
      case NodeKind::TypeSwitchStmt:
      case NodeKind::SelectStmt:
        clauses(stmt, label);
        return;
      case NodeKind::ForStmt:
      case NodeKind::RangeStmt:
        loop(stmt, label);
        return;
      default:  // go statements, empty statements...: nothing a lock follows
        return;
    }
  }

  // --- Locks and acquisitions ---

  uint32_t lockOf(const LockCall& call) {
    return lockNamed(lists_.receiver.render(tree_, call.receiver), call.method().lockType);
  }

  uint32_t lockNamed(std::string_view text, std::string_view lockType) {
    std::string key(lockType);
    key += ' ';
    key += text;
    auto [it, added] = lists_.lockIndex.try_emplace(std::move(key), lists_.locks.size());
    if (added) {
      const auto receiver =
          lists_.receivers.try_emplace(std::string(text), lists_.receivers.size()).first->second;
      lists_.locks.push_back({std::string(text), lockType, receiver});
    }
    return it->second;
  }

  // The releases the checks know `call` makes (a function of the package that releases its
  // caller's lock), made here: at once, in another goroutine (`go`) or when the function
  // returns (`defer`).
  enum class CallTiming { Now, InGoroutine, Deferred };
  void releasesByCall(NodeId call, CallTiming timing) {
    if (!lists_.events || !current_.reachable) return;
    std::vector<ReleaseByCall>& releases = lists_.releasesByCall;
    releases.clear();
    lists_.events->releasesOf(call, releases);
    const int64_t line = firstLine(call);
    for (const ReleaseByCall& release : releases) {
      const uint32_t lock = lockNamed(release.receiver, release.lockType);
      if (timing == CallTiming::Deferred) {
        deferRelease(lock, tree_.node(call).start, line, Deferral::InLiteral);
      } else {
        this->release(lock, tree_.node(call).start, line, beforeErrorReturn());
      }
    }
  }

  void close(uint32_t id, int64_t line) {
    Acquisition& acquisition = lists_.acquisitions[id];
    acquisition.held.push_back({acquisition.openFrom, std::max(line, acquisition.openFrom)});
    acquisition.openFrom = -1;
  }

  void acquire(NodeId call, const LockCall& lockCall) {
    auto [it, added] = lists_.acquisitionAt.try_emplace(
        lockCall.pos, static_cast<uint32_t>(lists_.acquisitions.size()));
    const uint32_t id = it->second;
    if (added) {
      Acquisition acquisition;
      acquisition.guard = guards_.empty() ? std::string_view{} : guards_.back();
      acquisition.start = lockCall.pos;
      acquisition.end = tree_.node(call).end;
      acquisition.line = lineAt(lockCall.pos);
      acquisition.lock = lockOf(lockCall);
      lists_.acquisitions.push_back(std::move(acquisition));
    }
    // Code no path reaches (after a return, before a label no jump names) still holds what it
    // takes: a path starts there.
    current_.reachable = true;
    if (contains(current_.held, id)) {  // taken again where a loop brought it around
      if (lists_.events && !branchesInLoop_.empty() && branchesInLoop_.back() == 0)
        lists_.events->retakenAroundLoop(lists_.acquisitions[id]);
      return;
    }
    Acquisition& acquisition = lists_.acquisitions[id];
    if (lists_.events) lists_.events->acquiring(acquisition, heldState());
    insertSorted(current_.mustHold, acquisition.lock);
    eraseSorted(current_.released, acquisition.lock);
    if (added) {
      for (uint32_t other : current_.held) {
        if (lists_.acquisitions[other].lock == acquisition.lock)
          acquisition.depth = std::max(acquisition.depth, lists_.acquisitions[other].depth + 1);
      }
    }
    current_.held.insert(std::upper_bound(current_.held.begin(), current_.held.end(), id), id);
    acquisition.openFrom = acquisition.line;
    if (current_.held.size() > kMaxHeld) exceeded_ = true;
  }

  HeldState heldState() const {
    return {current_.held, current_.mustHold, current_.released, current_.mustDefer};
  }

  // Ends the acquisitions of `lock` taken last on this path.
  void release(uint32_t lock, syntax::Pos pos, int64_t line, bool beforeErrorReturn) {
    if (lists_.events && current_.reachable) lists_.events->releasing(lock, pos, line, heldState());
    eraseSorted(current_.mustHold, lock);
    std::optional<uint32_t> deepest;
    for (uint32_t id : current_.held) {
      const Acquisition& acquisition = lists_.acquisitions[id];
      if (acquisition.lock == lock && (!deepest || acquisition.depth > *deepest))
        deepest = acquisition.depth;
    }
    if (!deepest) {  // nothing of it held on this path: the caller's lock, dropped for a while
      if (current_.reachable) lists_.locks[lock].releasedUnheld = true;
      return;
    }
    std::erase_if(current_.held, [&](uint32_t id) {
      Acquisition& acquisition = lists_.acquisitions[id];
      if (acquisition.lock != lock || acquisition.depth != *deepest) return false;
      close(id, line);
      acquisition.ends.push_back({PathEndKind::Released, line});
      // `if err != nil { mu.Unlock() }`: released on the error's path, whatever comes after.
      const std::string_view guard = guards_.empty() ? std::string_view{} : guards_.back();
      const bool onErrorPath = guard.ends_with(" != nil");
      acquisition.releasedOnlyOnErrorExits =
          acquisition.releasedOnlyOnErrorExits && (beforeErrorReturn || onErrorPath);
      // Of the releases after which the path goes on (not right before a return).
      if (!beforeErrorReturn) {
        if (acquisition.releasedUnder.empty()) acquisition.releasedUnder = guard;
        if (acquisition.releasedUnder != guard) acquisition.releasedUnderOne = false;
      }
      return true;
    });
    const bool stillHeld = std::any_of(current_.held.begin(), current_.held.end(), [&](uint32_t id) {
      return lists_.acquisitions[id].lock == lock;
    });
    if (!stillHeld) insertSorted(current_.released, lock);
  }

  // `statement`: a `defer mu.Unlock()` of its own, not a release inside a deferred literal.
  enum class Deferral { Statement, InLiteral };
  void deferRelease(uint32_t lock, syntax::Pos pos, int64_t line, Deferral deferral) {
    if (!current_.reachable) return;
    if (lists_.events) lists_.events->deferringRelease(lock, pos, line, heldState());
    if (deferral == Deferral::Statement) insertSorted(current_.mustDefer, lock);
    Ids& deferred = current_.deferred;
    if (!contains(deferred, lock))
      deferred.insert(std::upper_bound(deferred.begin(), deferred.end(), lock), lock);
    if (lists_.locks[lock].deferLine == 0) lists_.locks[lock].deferLine = line;
  }

  // --- Paths ending, jumping and joining ---

  // unite, within the bound on what a path holds: a join of many paths each holding its own
  // acquisition (a switch of thousands of clauses, each taking the lock again) would otherwise
  // grow its set, and the cost of each join, with every path.
  void join(FlowState& into, const FlowState& from) {
    unite(into, from);
    if (into.held.size() > kMaxHeld) exceeded_ = true;
  }

  // The path ends at `line` holding what it holds (through `heldTo`); a return there is the
  // text `at` (the return statement, or the body's closing brace).
  void leave(PathEndKind kind, int64_t line, int64_t heldTo, ReturnText at = {0, 0}) {
    if (lists_.events && kind == PathEndKind::Returns && current_.reachable)
      lists_.events->returning(at.start, at.end, line, heldState());
    for (uint32_t id : current_.held) {
      close(id, heldTo);
      const uint32_t lock = lists_.acquisitions[id].lock;
      if (kind != PathEndKind::Untracked && contains(current_.deferred, lock)) {
        lists_.acquisitions[id].releasedOnlyOnErrorExits = false;
        lists_.acquisitions[id].ends.push_back(
            {PathEndKind::Deferred, lists_.locks[lock].deferLine});
      } else {
        lists_.acquisitions[id].ends.push_back({kind, line});
      }
    }
    current_ = {};
  }

  // The path jumps away at `line` into `to`, where it goes on.
  void jump(FlowState& to, int64_t line) {
    join(to, current_);
    for (uint32_t id : current_.held) close(id, line);
    current_ = {};
  }

  // The walk goes on with the paths of `next`: what the current paths hold and `next` does not
  // stops at `closeLine`; what `next` holds and they do not starts again at `openLine`.
  void continueWith(FlowState next, int64_t closeLine, int64_t openLine) {
    for (uint32_t id : current_.held)
      if (!contains(next.held, id)) close(id, closeLine);
    for (uint32_t id : next.held)
      if (!contains(current_.held, id)) lists_.acquisitions[id].openFrom = openLine;
    current_ = std::move(next);
  }

  // --- Statements ---

  // The last result of a return statement, if it has results.
  std::optional<std::string_view> lastResult(NodeId stmt) const {
    if (!tree_.hasChildren(stmt)) return std::nullopt;
    return tree_.text(tree_.lastChild(stmt));
  }

  void returnStatement(NodeId stmt) {
    tellCalls(stmt);
    const std::optional<std::string_view> last = lastResult(stmt);
    const bool success = last == "nil";
    const bool succeeding = !last || last == "nil" || last == "true";
    std::vector<NodeId> results;
    if (!current_.held.empty() && tree_.hasChildren(stmt)) tree_.children(stmt, results);
    for (uint32_t id : current_.held) {
      Acquisition& acquisition = lists_.acquisitions[id];
      // `if err != nil { mu.Unlock() }; return v, err`: where the lock is still held, err is
      // nil (gofail's Acquire keeps its read lock on success).
      const bool nilWhereHeld =
          last && acquisition.releasedUnderOne && testsNotNil(acquisition.releasedUnder, *last);
      acquisition.heldOnlyOnSuccess = acquisition.heldOnlyOnSuccess && (success || nilWhereHeld);
      acquisition.heldOnlyWhenSucceeding = acquisition.heldOnlyWhenSucceeding && succeeding;
      // return p.run(ctx): the call of a method of the lock's owner (p of p.mu) takes it over.
      const std::string& lock = lists_.locks[acquisition.lock].varName;
      const size_t dot = lock.rfind('.');
      if (dot == std::string::npos || dot == 0) continue;
      const std::string_view owner = std::string_view(lock).substr(0, dot + 1);
      for (NodeId result : results) {
        if (tree_.kind(result) == NodeKind::CallExpr && tree_.text(result).starts_with(owner))
          acquisition.handedToOwner = true;
      }
    }
    leave(PathEndKind::Returns, firstLine(stmt), lastLine(stmt),
          {tree_.node(stmt).start, tree_.node(stmt).end});
  }

  // Whether the statements after the current one, past other releases, start with
  // `return ..., err` (a last result other than nil): the release is on an error path.
  bool beforeErrorReturn() const {
    for (size_t i = following_.first; i < following_.second; ++i) {
      const NodeId next = lists_.children[i];
      const NodeKind kind = tree_.kind(next);
      if (kind == NodeKind::ReturnStmt) return lastResult(next).value_or("nil") != "nil";
      const bool release = kind == NodeKind::ExprStmt && tree_.hasChildren(next) && [&] {
        const auto call = recognizeLockCall(tree_, tree_.lastChild(next), false);
        return call && !call->method().isLock;
      }();
      if (!release) return false;
    }
    return false;
  }

  // Removes from `locks` those whose mutex a release in `node` (outside its function
  // literals) names. The nodes looked at count as visits: nested loops cannot make it costly.
  void dropReleasedIn(NodeId node, Ids& locks) {
    if (locks.empty()) return;
    const NodeId first = tree_.subtreeBegin(node);
    visits_ += (node + 1 - first) / kVisitsPerNode;
    if (visits_ > visitBudget_) exceeded_ = true;
    for (NodeId id = node + 1; id > first && !locks.empty();) {
      --id;
      const NodeKind kind = tree_.kind(id);
      if (kind == NodeKind::FuncLit) {
        id = tree_.subtreeBegin(id);
        continue;
      }
      if ((kind != NodeKind::ExprStmt && kind != NodeKind::DeferStmt) || !tree_.hasChildren(id))
        continue;
      const auto call = recognizeLockCall(tree_, tree_.lastChild(id), false);
      if (!call || call->method().isLock) continue;
      const std::string_view text = lists_.receiver.render(tree_, call->receiver);
      std::erase_if(locks, [&](uint32_t lock) { return lists_.locks[lock].varName == text; });
    }
  }

  // What an assignment tells the facts: the names it assigns are no longer what was tested, and
  // a boolean constant assigned is known (`held := true`, `var done bool`).
  void noteAssignments(NodeId stmt) {
    const std::string_view statementText = tree_.text(stmt);
    // Most assignments: no fact to forget, no boolean constant to learn.
    if (current_.facts.empty() && statementText.find("true") == std::string_view::npos &&
        statementText.find("false") == std::string_view::npos &&
        statementText.find("bool") == std::string_view::npos)
      return;
    if (statementText.find('(') != std::string_view::npos) forgetFactsCallsMayChange(current_.facts);
    std::vector<NodeId>& parts = lists_.assignmentParts;
    parts.clear();
    const NodeKind kind = tree_.kind(stmt);
    if (kind == NodeKind::DeclStmt) {
      // var names [type] [= values]: each ValueSpec of the GenDecl.
      const NodeId first = tree_.subtreeBegin(stmt);
      for (NodeId id = first; id < stmt; ++id) {
        if (tree_.kind(id) != NodeKind::ValueSpec) continue;
        parts.clear();
        tree_.children(id, parts);
        const std::string_view text = tree_.text(id);
        for (NodeId part : parts) {
          if (tree_.kind(part) != NodeKind::Ident) break;
          forgetFactsNaming(current_.facts, tree_.text(part));
        }
        if (parts.size() == 2 && text.ends_with(" bool")) learn(current_.facts, tree_.text(parts[0]), false);
        if (parts.size() == 2 && tree_.kind(parts[0]) == NodeKind::Ident) {
          const std::string_view value = tree_.text(parts[1]);
          if (value == "true" || value == "false")
            learn(current_.facts, tree_.text(parts[0]), value == "true");
        }
      }
      return;
    }
    if (!tree_.hasChildren(stmt)) return;
    tree_.children(stmt, parts);
    if (kind == NodeKind::IncDecStmt) {
      forgetFactsNaming(current_.facts, rootName(parts.front()));
      return;
    }
    if (kind != NodeKind::AssignStmt) return;
    const size_t names = assignedNames(tree_, parts).count;
    for (size_t i = 0; i < names; ++i) forgetFactsNaming(current_.facts, rootName(parts[i]));
    if (parts.size() != 2 * names) return;
    for (size_t i = 0; i < names; ++i) {
      const std::string_view value = tree_.text(parts[names + i]);
      if (tree_.kind(parts[i]) == NodeKind::Ident && (value == "true" || value == "false")) {
        learn(current_.facts, tree_.text(parts[i]), value == "true");
        noteFlag(tree_.text(parts[i]), value == "true");
      }
    }
  }

  // `name = value` on this path: whether `name` keeps saying if each acquisition is held.
  void noteFlag(std::string_view name, bool value) {
    if (!current_.reachable) return;
    std::vector<uint32_t>& flagged = flagged_[name];
    if (value) {
      for (uint32_t id : current_.held) {
        Acquisition& acquisition = lists_.acquisitions[id];
        if (!acquisition.flag.empty()) continue;
        acquisition.flag = name;
        flagged.push_back(id);
      }
    }
    // A flag of many acquisitions is one too many to follow (and each assignment would look at
    // them all): it says nothing of any.
    const bool tooMany = flagged.size() > kMaxHeld;
    for (uint32_t id : flagged) {
      Acquisition& acquisition = lists_.acquisitions[id];
      if (tooMany || value != contains(current_.held, id)) acquisition.flagBroken = true;
    }
    if (tooMany) flagged.resize(kMaxHeld);
  }

  // The acquisitions that `condition` says are not held when it is false (its `guard`, or a
  // flag that says whether it is held).
  bool heldOnlyIf(const Acquisition& acquisition, std::string_view condition) const {
    return acquisition.guard == condition || (acquisition.flag == condition && !acquisition.flagBroken);
  }

  // The name an assigned expression starts from: s of s.held, m of m[k].
  std::string_view rootName(NodeId expr) const {
    while ((tree_.kind(expr) == NodeKind::SelectorExpr || tree_.kind(expr) == NodeKind::IndexExpr ||
            tree_.kind(expr) == NodeKind::ParenExpr || tree_.kind(expr) == NodeKind::StarExpr) &&
           tree_.hasChildren(expr))
      expr = tree_.operand(expr);
    return tree_.kind(expr) == NodeKind::Ident ? tree_.text(expr) : std::string_view{};
  }

  // A lock taken in the loop for each element (`for _, c := range conns { c.mu.Lock() }`,
  // `locks[i].Lock()`) and still held after it is one lock per element, released in a later
  // loop over the same elements as a rule: the walk follows it no further (ends it untracked,
  // so no leak is claimed from it). A lock of the same mutex each iteration is followed on: a
  // `break` holding it is a leak.
  void stopFollowingPerElement(NodeId loop, FlowState& exits) {
    const syntax::Node& node = tree_.node(loop);
    std::erase_if(exits.held, [&](uint32_t id) {
      Acquisition& acquisition = lists_.acquisitions[id];
      if (acquisition.start < node.start || acquisition.start >= node.end) return false;
      const std::string& text = lists_.locks[acquisition.lock].varName;
      const bool perElement = text.find('[') != std::string::npos ||
                              assignsInside(loop, text.substr(0, text.find('.')));
      if (!perElement) return false;
      acquisition.ends.push_back({PathEndKind::Untracked, lastLine(loop)});
      eraseSorted(exits.mustHold, acquisition.lock);
      return true;
    });
  }

  // Whether `name` is assigned in `loop` (its header included). Counts as visits.
  bool assignsInside(NodeId loop, std::string_view name) {
    if (name.empty()) return false;
    const NodeId first = tree_.subtreeBegin(loop);
    visits_ += (loop + 1 - first) / kVisitsPerNode;
    if (visits_ > visitBudget_) exceeded_ = true;
    std::vector<NodeId>& parts = lists_.assignmentParts;
    for (NodeId id = first; id <= loop; ++id) {
      const NodeKind kind = tree_.kind(id);
      if ((kind != NodeKind::AssignStmt && kind != NodeKind::RangeStmt) || !tree_.hasChildren(id))
        continue;
      parts.clear();
      tree_.children(id, parts);
      const size_t names = assignedNames(tree_, parts).count;
      for (size_t i = 0; i < names; ++i) {
        if (tree_.kind(parts[i]) == NodeKind::Ident && tree_.text(parts[i]) == name) return true;
      }
    }
    return false;
  }

  // Forgets the facts a loop's body may change: those naming what it assigns, and those a call
  // may change. The nodes looked at count as visits.
  void forgetFactsChangedIn(NodeId loop) {
    if (current_.facts.empty()) return;
    forgetFactsCallsMayChange(current_.facts);
    const NodeId first = tree_.subtreeBegin(loop);
    visits_ += (loop + 1 - first) / kVisitsPerNode;
    if (visits_ > visitBudget_) exceeded_ = true;
    std::vector<NodeId>& parts = lists_.assignmentParts;
    for (NodeId id = loop + 1; id > first && !current_.facts.empty();) {
      --id;
      const NodeKind kind = tree_.kind(id);
      if (kind != NodeKind::AssignStmt && kind != NodeKind::RangeStmt &&
          kind != NodeKind::IncDecStmt && kind != NodeKind::ValueSpec)
        continue;
      parts.clear();
      if (tree_.hasChildren(id)) tree_.children(id, parts);
      for (NodeId part : parts) forgetFactsNaming(current_.facts, rootName(part));
    }
  }

  // Tells the checks of each call in `node` (outside the function literals in it) while a
  // lock is held on every path.
  void tellCalls(NodeId node) {
    if (!lists_.events || current_.mustHold.empty() || !current_.reachable) return;
    const NodeId first = tree_.subtreeBegin(node);
    for (NodeId id = node + 1; id > first;) {
      --id;
      const NodeKind kind = tree_.kind(id);
      if (kind == NodeKind::FuncLit) {
        id = tree_.subtreeBegin(id);
        continue;
      }
      if (kind == NodeKind::CallExpr) lists_.events->calling(id, heldState());
    }
  }

  void callStatement(NodeId stmt) {
    if (!tree_.hasChildren(stmt) || tree_.kind(tree_.lastChild(stmt)) != NodeKind::CallExpr) return;
    const NodeId call = tree_.lastChild(stmt);
    if (const std::optional<LockCall> lockCall = recognizeLockCall(tree_, call, false)) {
      if (lockCall->method().isLock) {
        acquire(call, *lockCall);
      } else {
        release(lockOf(*lockCall), lockCall->pos, lineAt(lockCall->pos), beforeErrorReturn());
      }
      return;
    }
    tellCalls(stmt);
    releasesByCall(call, CallTiming::Now);
    forgetFactsCallsMayChange(current_.facts);
    if (neverReturns(call) || (lists_.events && lists_.events->neverReturns(call)))
      leave(PathEndKind::Stops, firstLine(stmt), lastLine(stmt));
  }

  void deferStatement(NodeId stmt) {
    if (!tree_.hasChildren(stmt) || tree_.kind(tree_.lastChild(stmt)) != NodeKind::CallExpr) return;
    const NodeId call = tree_.lastChild(stmt);
    const int64_t line = firstLine(stmt);
    if (const std::optional<LockCall> lockCall = recognizeLockCall(tree_, call, true)) {
      if (lockCall->method().isLock) {  // a deferred acquisition holds nothing here
        lists_.locks[lockOf(*lockCall)].takenOnReturn = true;
        if (lists_.events && current_.reachable)
          lists_.events->deferredAcquisition(*lockCall, lineAt(lockCall->pos), heldState());
        return;
      }
      deferRelease(lockOf(*lockCall), lockCall->pos, line, Deferral::Statement);
      return;
    }
    releasesByCall(call, CallTiming::Deferred);
    // defer func() { ...; mu.Unlock() }(): each release anywhere in the literal (outside the
    // literals inside it) is deferred.
    if (!tree_.hasChildren(call)) return;
    const NodeId literal = tree_.firstChild(call);
    if (tree_.kind(literal) != NodeKind::FuncLit) return;
    const std::optional<NodeId> body = tree_.funcBody(literal);
    if (!body) return;
    const NodeId first = tree_.subtreeBegin(*body);
    for (NodeId id = *body + 1; id > first;) {
      --id;
      const NodeKind kind = tree_.kind(id);
      if (kind == NodeKind::FuncLit) {
        id = tree_.subtreeBegin(id);
        continue;
      }
      if (kind != NodeKind::ExprStmt || !tree_.hasChildren(id)) continue;
      const std::optional<LockCall> inner = recognizeLockCall(tree_, tree_.lastChild(id), false);
      if (!inner || inner->method().isLock) continue;
      deferRelease(lockOf(*inner), inner->pos, line, Deferral::InLiteral);
    }
  }

  bool neverReturns(NodeId call) const {
    if (!tree_.hasChildren(call)) return false;
    const NodeId fun = tree_.firstChild(call);
    std::string_view qualifier;
    std::string_view name;
    if (tree_.kind(fun) == NodeKind::Ident) {
      name = tree_.text(fun);
    } else if (tree_.kind(fun) == NodeKind::SelectorExpr && tree_.hasChildren(fun)) {
      const NodeId operand = tree_.operand(fun);
      const NodeId selected = tree_.selectedName(fun);
      if (selected == operand || tree_.kind(operand) != NodeKind::Ident ||
          tree_.kind(selected) != NodeKind::Ident)
        return false;
      qualifier = tree_.text(operand);
      name = tree_.text(selected);
    } else {
      return false;
    }
    const auto& testing = lists_.testingNames;
    for (const NeverReturningCall& row : kNeverReturningCalls) {
      if (row.name != name) continue;
      switch (row.callee) {
        case Callee::Builtin:
          if (qualifier.empty()) return true;
          break;
        case Callee::Package:
          if (qualifier == row.qualifier) return true;
          break;
        case Callee::Testing:
          if (!qualifier.empty() &&
              std::find(testing.begin(), testing.end(), qualifier) != testing.end())
            return true;
          break;
      }
    }
    return false;
  }

  // The innermost statement a jump leaves: of `label` when it has one; else the innermost
  // loop (`loopOnly`) or statement of any kind.
  JumpTarget* targetOf(std::string_view label, bool loopOnly) {
    for (auto it = targets_.rbegin(); it != targets_.rend(); ++it) {
      if (!label.empty() ? it->label == label : (!loopOnly || it->loop)) return &*it;
    }
    return nullptr;
  }

  void branchStatement(NodeId stmt) {
    const std::string_view text = tree_.text(stmt);
    const std::string_view label =
        tree_.hasChildren(stmt) ? tree_.text(tree_.lastChild(stmt)) : std::string_view{};
    const int64_t line = firstLine(stmt);
    JumpTarget* target = nullptr;
    FlowState* into = nullptr;
    if (text.starts_with("break")) {
      if ((target = targetOf(label, false))) into = &target->breaks;
    } else if (text.starts_with("continue")) {
      if ((target = targetOf(label, true))) into = &target->continues;
      if (target && lists_.events && current_.reachable && label.empty() && !loopBodies_.empty())
        lists_.events->continuing(loopBodies_.back(), tree_.node(stmt).start, tree_.node(stmt).end,
                                  heldState());
    } else if (text.starts_with("fallthrough")) {
      if (!targets_.empty()) into = &targets_.back().fallsThrough;
    } else if (text.starts_with("goto")) {
      if (std::find(seenLabels_.begin(), seenLabels_.end(), label) != seenLabels_.end()) {
        leave(PathEndKind::Untracked, line, line);  // backward: a loop the walk does not follow
        return;
      }
      into = &pendingGotos_[label];
    }
    if (into == nullptr) {  // a jump to nowhere (a broken text): followed no further
      leave(PathEndKind::Untracked, line, line);
      return;
    }
    jump(*into, line);
  }

  void labeledStatement(NodeId stmt) {
    if (!tree_.hasChildren(stmt)) return;
    const NodeId labelNode = tree_.firstChild(stmt);
    const NodeId inner = tree_.lastChild(stmt);
    if (labelNode == inner) return;
    const std::string_view label = tree_.text(labelNode);
    seenLabels_.push_back(label);
    if (const auto pending = pendingGotos_.find(label); pending != pendingGotos_.end()) {
      FlowState joined = current_;
      join(joined, pending->second);
      pendingGotos_.erase(pending);
      continueWith(std::move(joined), firstLine(stmt), firstLine(stmt));
    }
    statement(inner, label);
  }

  // IfStmt: [init], condition, then Block, [else IfStmt or Block].
  //
  // `if c { mu.Lock() }; ...; if c { mu.Unlock() }`: the paths where c is false never took the
  // lock. An acquisition made in the then branch of a condition keeps its text; where a later
  // if has the same condition text, its false paths (else, or none) drop that acquisition.
  void ifStatement(NodeId stmt) {
    std::optional<NodeId> init, condition, thenBlock, elseBranch;
    forEachChild(stmt, [&](NodeId child) {
      if (!thenBlock) {
        if (tree_.kind(child) == NodeKind::Block) {
          thenBlock = child;
        } else if (isStatementKind(tree_.kind(child)) && !condition) {
          init = child;
        } else {
          condition = child;
        }
      } else {
        elseBranch = child;
      }
    });
    if (init) statement(*init, {});
    if (condition) tellCalls(*condition);
    if (!thenBlock) return;
    const BranchScope inBranch(branchesInLoop_);
    const std::string_view conditionText = condition ? tree_.text(*condition) : std::string_view{};
    FlowState before = current_;
    if (!conditionText.empty()) {
      std::erase_if(before.held,
                    [&](uint32_t id) { return heldOnlyIf(lists_.acquisitions[id], conditionText); });
      // `if !held { ... }`: in the branch, what `held` says is held is not.
      if (conditionText.starts_with("!")) {
        const std::string_view negated = conditionText.substr(1);
        FlowState inBranch = current_;
        std::erase_if(inBranch.held, [&](uint32_t id) {
          const Acquisition& acquisition = lists_.acquisitions[id];
          return acquisition.flag == negated && !acquisition.flagBroken;
        });
        if (inBranch.held.size() != current_.held.size())
          continueWith(std::move(inBranch), firstLine(stmt), firstLine(stmt));
      }
    }
    // `if false { ... }` is no path (a branch kept only to quiet a checker); a condition whose
    // outcome the path knows (`held := true; ...; if held { mu.Unlock() }`, or tested before
    // with nothing it names assigned since) has one branch only.
    const std::optional<bool> known =
        conditionText == "false" ? std::optional<bool>(false) : outcomeOf(current_.facts, conditionText);
    if (known == false) current_ = {};
    if (known == true) before = {};
    if (!conditionText.empty()) {
      if (current_.reachable) learn(current_.facts, conditionText, true);
      if (before.reachable) learn(before.facts, conditionText, false);
    }
    guards_.push_back(conditionText);
    statement(*thenBlock, {});
    guards_.pop_back();
    FlowState joined;
    if (elseBranch) {
      FlowState afterThen = current_;
      continueWith(std::move(before), lastLine(*thenBlock), firstLine(*elseBranch));
      statement(*elseBranch, {});
      joined = std::move(afterThen);
    } else {
      joined = std::move(before);
    }
    join(joined, current_);
    continueWith(std::move(joined), lastLine(stmt), lastLine(stmt));
  }

  // Switch, type switch and select: [init], [tag or guard], then a Block of clauses.
  void clauses(NodeId stmt, std::string_view label) {
    const bool isSelect = tree_.kind(stmt) == NodeKind::SelectStmt;
    const NodeId body = tree_.lastChild(stmt);
    if (!tree_.hasChildren(stmt) || tree_.kind(body) != NodeKind::Block) return;
    forEachChild(stmt, [&](NodeId child) {
      if (child == body) return;
      if (isStatementKind(tree_.kind(child))) {
        statement(child, {});
      } else {
        tellCalls(child);
      }
    });
    const BranchScope inBranch(branchesInLoop_);
    const FlowState before = current_;
    targets_.push_back({label, false, {}, {}, {}});
    const size_t target = targets_.size() - 1;
    FlowState exits;
    bool hasDefault = false;
    int64_t previousEnd = firstLine(body);
    forEachChild(body, [&](NodeId clause) {
      hasDefault = hasDefault || tree_.text(clause).starts_with("default");
      FlowState entering = before;
      join(entering, targets_[target].fallsThrough);
      targets_[target].fallsThrough = {};
      continueWith(std::move(entering), previousEnd, firstLine(clause));
      forEachChild(clause, [&](NodeId child) {
        if (isStatementKind(tree_.kind(child))) statement(child, {});
      });
      join(exits, current_);
      previousEnd = lastLine(clause);
    });
    // A switch with no default clause may match none; a select always runs one clause.
    if (!isSelect && !hasDefault) join(exits, before);
    join(exits, targets_[target].breaks);
    targets_.pop_back();
    continueWith(std::move(exits), lastLine(stmt), lastLine(stmt));
  }

  // ForStmt: [init], [condition], [post], body Block; RangeStmt: [key], [value], range, body.
  // The header's statements are taken once, before the loop.
  void loop(NodeId stmt, std::string_view label) {
    const NodeId body = tree_.lastChild(stmt);
    if (!tree_.hasChildren(stmt) || tree_.kind(body) != NodeKind::Block) return;
    bool hasCondition = tree_.kind(stmt) == NodeKind::RangeStmt;
    forEachChild(stmt, [&](NodeId child) {
      if (child == body) return;
      if (isStatementKind(tree_.kind(child))) {
        statement(child, {});
      } else {
        tellCalls(child);
        hasCondition = true;
      }
    });
    targets_.push_back({label, true, {}, {}, {}});
    branchesInLoop_.push_back(0);
    const size_t target = targets_.size() - 1;
    // What every path holds at the head is what the entry holds and each iteration brings
    // back, which the first pass does not know yet: a lock the body releases anywhere may be
    // missing on a later iteration (`if i > 0 { mu.Lock() }` after the first one's release).
    if (lists_.events) dropReleasedIn(body, current_.mustHold);
    forgetFactsChangedIn(stmt);
    FlowState head = current_;
    // At most two passes: the second starts from what the first carried back to the head.
    loopBodies_.push_back(tree_.node(body).start);
    for (int pass = 0;; ++pass) {
      statement(body, {});
      if (lists_.events && current_.reachable)
        lists_.events->continuing(tree_.node(body).start, tree_.node(body).end,
                                  tree_.node(body).end, heldState());
      FlowState back = current_;
      join(back, targets_[target].continues);
      targets_[target].continues = {};
      const bool fixed = within(back, head);
      join(head, back);
      if (fixed || pass == 1 || exceeded_) break;
      // The second pass starts at the head again: what the path held at the body's end stops
      // at its closing brace, and what the head holds opens at the loop's first line.
      for (uint32_t id : current_.held) close(id, lastLine(body));
      current_ = {};
      continueWith(head, lastLine(body), firstLine(stmt));
    }
    branchesInLoop_.pop_back();
    loopBodies_.pop_back();
    FlowState exits;
    if (hasCondition) exits = head;
    join(exits, targets_[target].breaks);
    stopFollowingPerElement(stmt, exits);
    targets_.pop_back();
    continueWith(std::move(exits), lastLine(body), lastLine(stmt));
  }

  const syntax::LineTable& lines_;
  const LineNumbering& numbering_;
  const syntax::Tree& tree_;
  FlowWorkspace::Lists& lists_;

  FlowState current_;
  std::vector<JumpTarget> targets_;
  std::vector<std::string_view> guards_;
  // Per loop the walk is in, innermost last: how many branches (if, switch, select) of its
  // body the walk is in.
  std::vector<int> branchesInLoop_;
  // Per loop the walk is in, innermost last: where its body starts.
  std::vector<syntax::Pos> loopBodies_;
  // the conditions of the then branches the walk is in
  // The statements after the one being walked, in its list: indices into lists_.children.
  std::pair<size_t, size_t> following_{0, 0};
  std::unordered_map<std::string_view, FlowState> pendingGotos_;
  // The acquisitions each boolean local was set to say are held (Acquisition::flag).
  std::unordered_map<std::string_view, std::vector<uint32_t>> flagged_;
  std::vector<std::string_view> seenLabels_;
  size_t visits_ = 0;
  size_t visitBudget_ = 0;
  bool exceeded_ = false;
};

// The names of the *testing.T-like parameters of `function` (a FuncDecl or FuncLit), into
// `out`.
void addTestingNames(const syntax::Tree& tree, NodeId function,
                     std::vector<std::string_view>& out) {
  std::vector<NodeId> children, lists, fields;
  tree.children(function, children);
  const auto type = std::find_if(children.begin(), children.end(), [&](NodeId child) {
    return tree.kind(child) == NodeKind::FuncType;
  });
  if (type == children.end()) return;
  tree.children(*type, lists);
  for (NodeId list : lists) {
    if (tree.kind(list) != NodeKind::FieldList) continue;
    tree.children(list, fields);
    for (NodeId field : fields) {
      if (tree.kind(field) != NodeKind::Field || !tree.hasChildren(field)) continue;
      tree.children(field, children);
      const std::string_view fieldType = tree.text(children.back());
      if (std::find(kTestingParameterTypes.begin(), kTestingParameterTypes.end(), fieldType) ==
          kTestingParameterTypes.end())
        continue;
      for (size_t i = 0; i + 1 < children.size(); ++i) {
        if (tree.kind(children[i]) == NodeKind::Ident) out.push_back(tree.text(children[i]));
      }
    }
  }
}

}  // namespace

// What the body says of its locks outside the statements the walk follows: the releases in
// its function literals of locks those literals do not take themselves (an unlock helper,
// `defer func() { ...; mu.Unlock() }()`; not `cleanup := func() { mu.Lock(); ...; mu.Unlock() }`,
// a critical section of its own), and where it assigns bare names (`best = next`,
// `for _, next := range`).
void scanBody(const syntax::Tree& tree, NodeId body, FlowWorkspace::Lists& lists,
              std::vector<std::pair<std::string_view, syntax::Pos>>& assigned) {
  const NodeId first = tree.subtreeBegin(body);
  bool inLiteral = false;
  NodeId literalBegins = 0;  // while in a literal: where its subtree begins
  std::vector<std::string> taken, released;  // by the literal the scan is in: "Lock s.mu"
  const auto leaveLiteral = [&] {
    for (std::string& key : released) {
      if (std::find(taken.begin(), taken.end(), key) == taken.end())
        lists.releasedInLiteralKeys.push_back(std::move(key));
    }
    for (std::string& key : taken) lists.takenInLiteralKeys.push_back(std::move(key));
    taken.clear();
    released.clear();
    inLiteral = false;
  };
  std::vector<NodeId> parts;
  for (NodeId id = body + 1; id > first;) {
    --id;
    if (inLiteral && id < literalBegins) leaveLiteral();
    const NodeKind kind = tree.kind(id);
    if (kind == NodeKind::FuncLit && !inLiteral) {
      inLiteral = true;
      literalBegins = tree.subtreeBegin(id);
    }
    // `mu.Unlock()` or `defer mu.Unlock()` in a literal: the literal releases it.
    const bool deferred = kind == NodeKind::DeferStmt;
    if ((kind == NodeKind::ExprStmt || deferred) && inLiteral && tree.hasChildren(id)) {
      if (const auto call = recognizeLockCall(tree, tree.lastChild(id), deferred);
          call && !(deferred && call->method().isLock)) {
        std::string key(call->method().lockType);
        key += ' ';
        key += lists.receiver.render(tree, call->receiver);
        (call->method().isLock ? taken : released).push_back(std::move(key));
      }
    }
    if ((kind != NodeKind::AssignStmt && kind != NodeKind::RangeStmt) || !tree.hasChildren(id))
      continue;
    // The names before the assignment's operator (or the range's "range").
    tree.children(id, parts);
    const size_t names = assignedNames(tree, parts).count;
    for (size_t i = 0; i < names; ++i) {
      if (tree.kind(parts[i]) == NodeKind::Ident)
        assigned.push_back({tree.text(parts[i]), tree.node(id).start});
    }
  }
  if (inLiteral) leaveLiteral();
}

// Whether a function's name says that its job is to return holding a lock: lock..., rlock...,
// tryLock..., acquire... (lockState, tryLockRead, acquireSenderLock), never release.../unlock...
bool namedToTakeALock(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view prefix : {"lock", "rlock", "trylock", "tryrlock", "acquire"}) {
    if (lower.starts_with(prefix)) return true;
  }
  return false;
}

// How many results a function type declares: `(a, b int, err error)` has three.
size_t resultCount(const syntax::Tree& tree, NodeId funcType) {
  std::vector<NodeId> lists, fields, parts;
  tree.children(funcType, lists);
  if (lists.empty()) return 0;
  const NodeId results = lists.back();
  const bool paramsOnly = std::count_if(lists.begin(), lists.end(), [&](NodeId list) {
    return tree.kind(list) == NodeKind::FieldList && !tree.text(list).starts_with("[");
  }) < 2;
  if (tree.kind(results) != NodeKind::FieldList) return 1;  // func() T
  if (paramsOnly) return 0;
  tree.children(results, fields);
  size_t count = 0;
  for (NodeId field : fields) {
    parts.clear();
    if (tree.hasChildren(field)) tree.children(field, parts);
    count += parts.size() <= 1 ? 1 : parts.size() - 1;
  }
  return count;
}

namespace {

// Whether `keys` (sorted "Lock s.mu" keys) hold either kind of lock of that receiver text.
bool namesEitherKind(const std::vector<std::string>& keys, std::string_view receiverText) {
  for (std::string_view lockType : {"Lock", "RLock"}) {
    const std::string key = std::string(lockType) + ' ' + std::string(receiverText);
    if (std::binary_search(keys.begin(), keys.end(), key)) return true;
  }
  return false;
}

}  // namespace

bool FlowWorkspace::Lists::releasedInLiteral(std::string_view receiverText) const {
  return namesEitherKind(releasedInLiteralKeys, receiverText);
}

bool FlowWorkspace::Lists::takenInLiteral(std::string_view receiverText) const {
  return namesEitherKind(takenInLiteralKeys, receiverText);
}

bool FlowWorkspace::Lists::takenBackOnReturn(uint32_t receiver) const {
  return std::any_of(locks.begin(), locks.end(), [&](const FlowLock& lock) {
    return lock.receiver == receiver && lock.takenOnReturn;
  });
}

void FlowWorkspace::Lists::clear() {
  acquisitions.clear();
  acquisitionAt.clear();
  locks.clear();
  lockIndex.clear();
  receivers.clear();
  testingNames.clear();
  children.clear();
  releasedInLiteralKeys.clear();
  takenInLiteralKeys.clear();
  returnsError = false;
  returnsMoreThanAnError = false;
  namedAsLockHelper = false;
}

WalkOutcome walkFunction(const syntax::LineTable& lines, const LineNumbering& numbering,
                         const syntax::Tree& tree, NodeId function, NodeId topLevel,
                         FlowWorkspace::Lists& lists) {
  lists.clear();
  const std::optional<NodeId> body = tree.funcBody(function);
  if (!body) return WalkOutcome::Followed;
  addTestingNames(tree, function, lists.testingNames);
  if (topLevel != function) addTestingNames(tree, topLevel, lists.testingNames);
  std::vector<std::pair<std::string_view, syntax::Pos>> assigned;
  scanBody(tree, *body, lists, assigned);
  std::sort(lists.releasedInLiteralKeys.begin(), lists.releasedInLiteralKeys.end());
  std::sort(lists.takenInLiteralKeys.begin(), lists.takenInLiteralKeys.end());
  std::vector<NodeId> children;
  tree.children(function, children);
  for (NodeId child : children) {
    if (tree.kind(child) == NodeKind::FuncType) {
      const std::string_view type = tree.text(child);
      lists.returnsError = type.ends_with("error") || type.ends_with("error)");
      lists.returnsMoreThanAnError = resultCount(tree, child) >= 2;
    }
    if (tree.kind(function) == NodeKind::FuncDecl && tree.kind(child) == NodeKind::Ident)
      lists.namedAsLockHelper = namedToTakeALock(tree.text(child));
  }
  FunctionWalk walk(lines, numbering, tree, lists);
  const WalkOutcome outcome = walk.run(*body);
  for (FlowLock& lock : lists.locks) {
    const std::string key = std::string(lock.lockType) + ' ' + lock.varName;
    lock.releasedInLiteral = std::binary_search(lists.releasedInLiteralKeys.begin(),
                                                lists.releasedInLiteralKeys.end(), key);
  }
  // A bare name assigned after a lock of it is first taken (`best = next` in hand-over-hand
  // locking) may name another mutex by the time it is released.
  for (const Acquisition& acquisition : lists.acquisitions) {
    FlowLock& lock = lists.locks[acquisition.lock];
    if (lock.reassigned || lock.varName.find_first_of(".[") != std::string::npos) continue;
    lock.reassigned = std::any_of(assigned.begin(), assigned.end(), [&](const auto& at) {
      return at.first == lock.varName && at.second > acquisition.start;
    });
  }
  return outcome;
}

}  // namespace varnel::analyzer
