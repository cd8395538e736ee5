// The flow-following analysis of a function and of a file: the walk's findings turned into
// regions and leaks, and the text-order pairing for a function beyond the walk's bounds.
#include "analyzer/held_regions.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "analyzer/file_functions.h"
#include "analyzer/held_flow.h"
#include "storage/reused_buffers.h"
#include "syntax/parser.h"

namespace varnel::analyzer {

using syntax::NodeId;
using syntax::NodeKind;

namespace {

// Ranges sorted, and those that overlap or touch made one.
std::vector<LineRange> joinRanges(std::vector<LineRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const LineRange& a, const LineRange& b) {
    return a.first != b.first ? a.first < b.first : a.last < b.last;
  });
  std::vector<LineRange> joined;
  for (const LineRange& range : ranges) {
    if (!joined.empty() && range.first <= joined.back().last + 1) {
      joined.back().last = std::max(joined.back().last, range.last);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

// A function the walk could not follow (beyond its bounds) gets the daemon's pairing instead:
// each release closes the most recent acquisition of its lock in text order, a deferred one
// holding it to the line before the closing brace. What is never released ends "untracked" at
// the closing brace, so that no leak is claimed from it.
void pairInTextOrder(const syntax::LineTable& lines, const LineNumbering& numbering,
                     const syntax::Tree& tree, NodeId body, FlowWorkspace::Lists& lists,
                     std::vector<HeldRegion>& regions) {
  struct Call {
    NodeId call;
    LockCall lockCall;
  };
  std::vector<Call> calls;
  const NodeId first = tree.subtreeBegin(body);
  for (NodeId id = body + 1; id > first;) {
    --id;
    const NodeKind kind = tree.kind(id);
    if (kind == NodeKind::FuncLit) {
      id = tree.subtreeBegin(id);
      continue;
    }
    if ((kind != NodeKind::ExprStmt && kind != NodeKind::DeferStmt) || !tree.hasChildren(id))
      continue;
    const NodeId call = tree.lastChild(id);
    if (auto lockCall = recognizeLockCall(tree, call, kind == NodeKind::DeferStmt))
      calls.push_back({call, *lockCall});
  }
  std::reverse(calls.begin(), calls.end());

  const int64_t braceLine = numbering.line(lines, tree.node(body).end - 1);
  std::unordered_map<std::string, std::vector<size_t>> pending;  // by lock: regions, a stack
  for (const Call& call : calls) {
    const LockMethod& method = call.lockCall.method();
    const std::string_view text = lists.receiver.render(tree, call.lockCall.receiver);
    std::vector<size_t>& stack = pending[std::string(method.lockType) + ' ' + std::string(text)];
    const int64_t line = numbering.line(lines, call.lockCall.pos);
    if (method.isLock) {
      HeldRegion region;
      region.VarName = text;
      region.LockType = method.lockType;
      region.AcquireLine = line;
      region.acquireStart = call.lockCall.pos;
      region.acquireEnd = tree.node(call.call).end;
      stack.push_back(regions.size());
      regions.push_back(std::move(region));
      continue;
    }
    if (stack.empty()) continue;
    HeldRegion& region = regions[stack.back()];
    stack.pop_back();
    const bool deferred = call.lockCall.isDefer;
    region.held = {
        {region.AcquireLine, std::max(region.AcquireLine, deferred ? braceLine - 1 : line)}};
    region.ends = {{deferred ? PathEndKind::Deferred : PathEndKind::Released, line}};
  }
  for (auto& [lock, stack] : pending) {
    for (size_t index : stack) {
      HeldRegion& region = regions[index];
      region.held = {{region.AcquireLine, std::max(region.AcquireLine, braceLine - 1)}};
      region.ends = {{PathEndKind::Untracked, braceLine}};
    }
  }
}

// The leak of `region`, if it has one: released (or deferred) on some path, returning with
// the lock held on another, and no path followed no further.
std::optional<LockLeak> leakOf(const HeldRegion& region, size_t index) {
  std::optional<int64_t> returnLine, releaseLine;
  for (const PathEnd& end : region.ends) {
    switch (end.kind) {
      case PathEndKind::Released:
      case PathEndKind::Deferred:
        if (!releaseLine || end.line < *releaseLine) releaseLine = end.line;
        break;
      case PathEndKind::Returns:
        if (!returnLine || end.line < *returnLine) returnLine = end.line;
        break;
      case PathEndKind::Stops:
        break;
      case PathEndKind::Untracked:
        return std::nullopt;
    }
  }
  if (!returnLine || !releaseLine) return std::nullopt;
  return LockLeak{index, *returnLine, *releaseLine};
}

// Whether an acquisition released on one path and returned holding on another is handed over
// on purpose, by the shapes that Go code does that in:
// - the lock is the caller's: a path releases it holding none of it (Unlock, work, Lock);
// - a function literal of the function releases it without taking it itself (an unlock helper
//   called on some paths);
// - its receiver is a bare name the function assigns after taking it (`best = next`): which
//   lock it names changes along the way;
// - the function's name says its job is to return holding a lock (tryLock, acquireSenderLock),
//   and every return holding it succeeds (no result, or nil or true last);
// - it returns an error and something besides, releases the lock only right before returning
//   a non-nil last result, and returns nil last whenever it keeps the lock: it hands the lock
//   over on success (beginTx, a transaction that releases it when it ends);
// - a return holding it calls a method of the lock's owner (`return p.run(ctx)` for p.mu),
//   which takes it over.
bool handedOverOnPurpose(const FlowWorkspace::Lists& lists, const Acquisition& acquisition) {
  const FlowLock& lock = lists.locks[acquisition.lock];
  return lock.releasedUnheld || lock.releasedInLiteral || lock.reassigned ||
         (lists.namedAsLockHelper && acquisition.heldOnlyWhenSucceeding) ||
         acquisition.handedToOwner ||
         (lists.returnsError && lists.returnsMoreThanAnError &&
          acquisition.releasedOnlyOnErrorExits && acquisition.heldOnlyOnSuccess);
}

}  // namespace

std::string_view pathEndKindName(PathEndKind kind) {
  switch (kind) {
#define PATH_END(kind, name) \
  case PathEndKind::kind:    \
    return name;
#include "analyzer/path_ends.def"
#undef PATH_END
  }
  return "";
}

FlowWorkspace::FlowWorkspace() : lists_(std::make_unique<Lists>()) {}
FlowWorkspace::~FlowWorkspace() = default;
FlowWorkspace::FlowWorkspace(FlowWorkspace&&) noexcept = default;
FlowWorkspace& FlowWorkspace::operator=(FlowWorkspace&&) noexcept = default;

void FlowWorkspace::releaseStorageOver(size_t keptBytes) {
  Lists& lists = *lists_;
  storage::releaseStorageOver(lists.acquisitions, keptBytes);
  storage::releaseStorageOver(lists.locks, keptBytes);
  storage::releaseStorageOver(lists.children, keptBytes);
  storage::releaseStorageOver(lists.functions, keptBytes);
  storage::releaseStorageOver(lists.declarations, keptBytes);
  storage::releaseStorageOver(lists.regions, keptBytes);
  storage::releaseStorageOver(lists.leaks, keptBytes);
  lists.receiver.releaseStorageOver(keptBytes);
}

FunctionRegionsOutcome analyzeFunctionRegions(const syntax::LineTable& lines,
                                              const LineNumbering& numbering,
                                              const syntax::Tree& tree, NodeId function,
                                              NodeId topLevel, FlowWorkspace& workspace,
                                              std::vector<HeldRegion>& regions,
                                              std::vector<LockLeak>& leaks) {
  const std::optional<NodeId> body = tree.funcBody(function);
  // A body that names no lock method holds no region and releases no caller's lock.
  if (!body || !namesALockMethod(tree.text(*body))) return FunctionRegionsOutcome::NoAcquisition;
  FlowWorkspace::Lists& lists = workspace.lists();
  if (walkFunction(lines, numbering, tree, function, topLevel, lists) == WalkOutcome::Exceeded) {
    pairInTextOrder(lines, numbering, tree, *body, lists, regions);
    return FunctionRegionsOutcome::BeyondTheWalk;
  }
  for (Acquisition& acquisition : lists.acquisitions) {
    const FlowLock& lock = lists.locks[acquisition.lock];
    HeldRegion region;
    region.VarName = lock.varName;
    region.LockType = lock.lockType;
    region.AcquireLine = acquisition.line;
    region.acquireStart = acquisition.start;
    region.acquireEnd = acquisition.end;
    region.held = joinRanges(std::move(acquisition.held));
    std::sort(acquisition.ends.begin(), acquisition.ends.end());
    acquisition.ends.erase(std::unique(acquisition.ends.begin(), acquisition.ends.end()),
                           acquisition.ends.end());
    region.ends = std::move(acquisition.ends);
    // A path whose jump found no target (a goto to a label the text lacks) ended nowhere.
    if (region.ends.empty()) region.ends.push_back({PathEndKind::Untracked, region.AcquireLine});
    if (region.held.empty()) region.held.push_back({region.AcquireLine, region.AcquireLine});
    if (const std::optional<LockLeak> leak = leakOf(region, regions.size());
        leak && !handedOverOnPurpose(lists, acquisition))
      leaks.push_back(*leak);
    regions.push_back(std::move(region));
  }
  return FunctionRegionsOutcome::Followed;
}

void visitHeldRegions(const syntax::LineTable& lines, const LineNumbering& numbering,
                      const syntax::Tree& tree, FlowWorkspace& flow,
                      const std::function<void(const FunctionRegions&)>& visit) {
  FlowWorkspace::Lists& lists = flow.lists();
  // Each function with the top-level declaration holding it.
  std::vector<NodeId>& functions = lists.functions;
  functionsInTextOrder(tree, functions);
  std::vector<NodeId>& declarations = lists.declarations;
  declarations.clear();
  if (!tree.nodes().empty()) tree.children(tree.root(), declarations);
  for (NodeId function : functions) {
    const NodeId topLevel = topLevelHolding(tree, declarations, function);
    lists.regions.clear();
    lists.leaks.clear();
    analyzeFunctionRegions(lines, numbering, tree, function, topLevel, flow, lists.regions,
                           lists.leaks);
    if (!lists.regions.empty()) visit({lists.regions, lists.leaks});
  }
}

FileRegions heldRegionsOfTree(const syntax::LineTable& lines, const LineNumbering& numbering,
                              const syntax::Tree& tree, FlowWorkspace& flow) {
  FileRegions result;
  visitHeldRegions(lines, numbering, tree, flow, [&](const FunctionRegions& function) {
    const size_t first = result.regions.size();
    std::move(function.regions.begin(), function.regions.end(), std::back_inserter(result.regions));
    for (LockLeak leak : function.leaks) {
      leak.region += first;
      result.leaks.push_back(leak);
    }
  });
  return result;
}

FileRegions heldRegions(std::string_view fileName, std::string_view src, Workspace& workspace,
                        FlowWorkspace& flow, const LineNumbering& numbering) {
  if (src.find(kAcquisitionMark) == std::string_view::npos) return {};
  syntax::parseFile(fileName, src, workspace.parse);
  FileRegions result =
      heldRegionsOfTree(workspace.parse.lines, numbering, workspace.parse.tree, flow);
  result.syntaxErrors = workspace.parse.errors.count();
  return result;
}

LockScope spanOf(const HeldRegion& region) {
  const bool deferred = std::any_of(region.ends.begin(), region.ends.end(), [](const PathEnd& end) {
    return end.kind == PathEndKind::Deferred;
  });
  return {region.AcquireLine, region.lastHeldLine(), region.VarName, region.LockType, deferred};
}

std::string describeLeak(const HeldRegion& region, const LockLeak& leak) {
  return region.VarName + " " + std::string(region.LockType) +
         " is still held when the function returns at line " + std::to_string(leak.returnLine) +
         " (released at line " + std::to_string(leak.releaseLine) + " on another path)";
}

}  // namespace varnel::analyzer
