// processFile: the lock and unlock calls of each function body paired into scopes and merged;
// and the steps of pairing_steps.h that wrap its internals.
#include "analyzer/analyzer.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

#include "analyzer/file_functions.h"
#include "analyzer/pairing_steps.h"
#include "storage/reused_buffers.h"
#include "syntax/parser.h"

namespace varnel::analyzer {

using syntax::NodeId;
using syntax::NodeKind;

namespace {

// The single expression of an ExprStmt or DeferStmt, if it is a call.
std::optional<NodeId> statementCall(const syntax::Tree& tree, NodeId stmt) {
  if (!tree.hasChildren(stmt)) return std::nullopt;
  NodeId expr = tree.lastChild(stmt);
  if (tree.kind(expr) != NodeKind::CallExpr) return std::nullopt;
  return expr;
}

// Whether the calls that make each scope are kept (for processFile's `scopeCalls`).
enum class CallRecord { Skipped, Kept };

// The lock and unlock calls of one function body in source order, into `calls` (cleared
// first), and when recording, where each ends into `callEnds`. Function literals inside it are
// not entered: their calls belong to them.
//
// The tree is stored in post-order, so the body's subtree is the contiguous range of nodes
// ending at the body; scanning it backwards reaches each function literal before its
// descendants and can jump over them. That visits the same nodes as a pre-order walk that
// declines to enter literals, without the walk's work stack.
void collectCalls(const syntax::Tree& tree, NodeId body, std::vector<LockCall>& calls,
                  CallRecord record, std::vector<syntax::Pos>& callEnds) {
  calls.clear();
  if (record == CallRecord::Kept) callEnds.clear();
  // A call statement takes at least five nodes (the statement, the call, the selector, its
  // operand and the method name), so this is room enough: the list never grows and copies.
  calls.reserve(tree.subtreeSize(body) / 5);
  const NodeId first = tree.subtreeBegin(body);
  for (NodeId id = body + 1; id > first;) {
    --id;
    NodeKind kind = tree.kind(id);
    if (kind == NodeKind::FuncLit) {
      id = tree.subtreeBegin(id);  // continue before the literal's subtree
      continue;
    }
    if (kind != NodeKind::DeferStmt && kind != NodeKind::ExprStmt) continue;
    if (auto call = statementCall(tree, id)) {
      if (auto lockCall = recognizeLockCall(tree, *call, kind == NodeKind::DeferStmt)) {
        calls.push_back(*lockCall);
        if (record == CallRecord::Kept) callEnds.push_back(tree.node(*call).end);
      }
    }
  }
  // The backward scan meets the statements from the last to the first (a call statement holds
  // no other outside the literals it skips), so reversing puts them in source order; the sort
  // only guards that reasoning.
  std::reverse(calls.begin(), calls.end());
  if (record == CallRecord::Kept) std::reverse(callEnds.begin(), callEnds.end());
  auto bySourceOrder = [](const LockCall& a, const LockCall& b) { return a.pos < b.pos; };
  if (std::is_sorted(calls.begin(), calls.end(), bySourceOrder)) return;
  if (record == CallRecord::Skipped) {
    std::sort(calls.begin(), calls.end(), bySourceOrder);
    return;
  }
  // Each call's end moves with it.
  std::vector<std::pair<LockCall, syntax::Pos>> both;
  for (size_t i = 0; i < calls.size(); ++i) both.emplace_back(calls[i], callEnds[i]);
  std::sort(both.begin(), both.end(),
            [&](const auto& a, const auto& b) { return bySourceOrder(a.first, b.first); });
  for (size_t i = 0; i < both.size(); ++i) std::tie(calls[i], callEnds[i]) = both[i];
}

// The index in `calls` (in source order) of the call starting at `pos`.
size_t callAt(const std::vector<LockCall>& calls, syntax::Pos pos) {
  return static_cast<size_t>(
      std::lower_bound(calls.begin(), calls.end(), pos,
                       [](const LockCall& call, syntax::Pos at) { return call.pos < at; }) -
      calls.begin());
}

// Pairs the calls of one body (in source order) into `lists.scopes`, in the order of their
// releases. Unmatched releases and acquisitions still pending at the end are dropped. Lines are
// looked up only for the calls that make a scope.
//
// The pairing looks each call's lock up in a table that, for a body of many locks, is far
// larger than the caches. So the receivers of the next calls are rendered and hashed ahead,
// into a ring of kLookahead + 1, and their slots fetched while the current call is paired.
void pairCalls(const syntax::LineTable& lines, const LineNumbering& numbering,
               const syntax::Tree& tree, int64_t endLine, CallRecord record, BodyLists& lists) {
  const std::vector<LockCall>& calls = lists.calls;
  std::vector<LockScope>& scopes = lists.scopes;
  auto& ahead = lists.ahead;
  const auto renderAhead = [&](size_t i) {
    ReceiverAhead& receiver = ahead[i % ahead.size()];
    receiver.varName = receiver.text.render(tree, calls[i].receiver);
    receiver.lockHash = LockPairing::lockHash(receiver.varName, calls[i].method().lockType);
    lists.pairing.prefetch(receiver.lockHash);
  };

  lists.pairing.startBody(static_cast<size_t>(std::count_if(
      calls.begin(), calls.end(), [](const LockCall& call) { return call.method().isLock; })));
  scopes.clear();
  scopes.reserve(calls.size() / 2);
  if (record == CallRecord::Kept) lists.pairs.clear();
  for (size_t i = 0; i < std::min(BodyLists::kLookahead, calls.size()); ++i) renderAhead(i);
  for (size_t i = 0; i < calls.size(); ++i) {
    // The ring's other entries hold the calls after this one.
    if (i + BodyLists::kLookahead < calls.size()) renderAhead(i + BodyLists::kLookahead);
    const LockCall& call = calls[i];
    const LockMethod& method = call.method();
    const ReceiverAhead& receiver = ahead[i % ahead.size()];
    if (method.isLock) {
      lists.pairing.acquire(receiver.varName, receiver.lockHash, call.pos);
      continue;
    }
    const std::optional<syntax::Pos> taken =
        lists.pairing.release(receiver.varName, receiver.lockHash);
    if (!taken) continue;  // nothing to release: dropped

    LockScope scope;
    scope.StartLine = numbering.line(lines, *taken);
    // A deferred release holds the lock until the function returns: up to the line before
    // the closing brace, but never before the lock was taken.
    scope.EndLine =
        call.isDefer ? std::max(endLine - 1, scope.StartLine) : numbering.line(lines, call.pos);
    scope.VarName = receiver.varName;
    scope.LockType = method.lockType;
    scope.IsDefer = call.isDefer;
    if (record == CallRecord::Kept) {
      const syntax::Pos takenEnd = lists.callEnds[callAt(calls, *taken)];
      lists.pairs.push_back({std::string(receiver.varName), method.lockType, scope.StartLine,
                             ScopeCall{*taken, takenEnd, 0, true},
                             ScopeCall{call.pos, lists.callEnds[i], 0, false}});
    }
    scopes.push_back(std::move(scope));
  }
}

// mergeScopes, in the list itself: the merged scopes end up at its front.
void mergeInPlace(std::vector<LockScope>& scopes) {
  if (scopes.size() < 2) return;
  std::sort(scopes.begin(), scopes.end(), [](const LockScope& a, const LockScope& b) {
    if (int c = a.VarName.compare(b.VarName); c != 0) return c < 0;
    if (int c = a.LockType.compare(b.LockType); c != 0) return c < 0;
    return a.StartLine < b.StartLine;
  });

  size_t current = 0;
  for (size_t i = 1; i < scopes.size(); ++i) {
    LockScope& merged = scopes[current];
    LockScope& next = scopes[i];
    bool sameLock = next.VarName == merged.VarName && next.LockType == merged.LockType;
    // Scopes that share a line merge; scopes on consecutive lines stay apart.
    if (sameLock && next.StartLine <= merged.EndLine) {
      merged.EndLine = std::max(merged.EndLine, next.EndLine);
      merged.IsDefer = merged.IsDefer || next.IsDefer;
    } else if (++current != i) {
      scopes[current] = std::move(next);
    }
  }
  scopes.resize(current + 1);
}

// analyzeFunctionBody into `lists`: false when the body holds no lock event, else its merged
// scopes are in lists.scopes.
bool analyzeBody(const syntax::LineTable& lines, const LineNumbering& numbering,
                 const syntax::Tree& tree, NodeId body, syntax::Pos funcEnd, CallRecord record,
                 BodyLists& lists) {
  collectCalls(tree, body, lists.calls, record, lists.callEnds);
  if (lists.calls.empty()) return false;
  pairCalls(lines, numbering, tree, numbering.line(lines, funcEnd), record, lists);
  mergeInPlace(lists.scopes);
  return true;
}

// The index in `merged` (one body's scopes after mergeInPlace, so sorted by receiver text, lock
// type and start line) of the scope that `pair` merged into: the last scope of its lock that
// starts at or before it, as the merged scopes of one lock share no line.
size_t mergedScopeOf(const std::vector<LockScope>& merged, const PairedCalls& pair) {
  const auto after = std::upper_bound(merged.begin(), merged.end(), pair,
                                      [](const PairedCalls& p, const LockScope& scope) {
                                        if (int c = p.varName.compare(scope.VarName); c != 0)
                                          return c < 0;
                                        if (int c = p.lockType.compare(scope.LockType); c != 0)
                                          return c < 0;
                                        return p.startLine < scope.StartLine;
                                      });
  return static_cast<size_t>(after - merged.begin()) - 1;
}

// Appends the calls of the body's pairs to `scopeCalls`, each naming its merged scope, whose
// index in the file's list is `firstScope` plus its index among the body's.
void recordScopeCalls(const BodyLists& lists, uint32_t firstScope,
                      std::vector<ScopeCall>& scopeCalls) {
  for (const PairedCalls& pair : lists.pairs) {
    const auto scope = static_cast<uint32_t>(firstScope + mergedScopeOf(lists.scopes, pair));
    for (ScopeCall call : {pair.acquire, pair.release}) {
      call.scope = scope;
      scopeCalls.push_back(call);
    }
  }
}

}  // namespace

std::vector<LockScope> mergeScopes(std::vector<LockScope> scopes) {
  mergeInPlace(scopes);
  return scopes;
}

std::optional<std::vector<LockScope>> analyzeFunctionBody(const syntax::LineTable& lines,
                                                          const syntax::Tree& tree, NodeId body,
                                                          syntax::Pos funcEnd) {
  BodyLists lists;
  if (!analyzeBody(lines, LineNumbering::directives(), tree, body, funcEnd, CallRecord::Skipped,
                   lists))
    return std::nullopt;
  return std::move(lists.scopes);
}

void Workspace::releaseStorageOver(size_t keptBytes) {
  parse.releaseStorageOver(keptBytes);
  storage::releaseStorageOver(functions, keptBytes);
  storage::releaseStorageOver(body.calls, keptBytes);
  for (ReceiverAhead& receiver : body.ahead) receiver.text.releaseStorageOver(keptBytes);
  body.pairing.releaseStorageOver(keptBytes);
  storage::releaseStorageOver(body.scopes, keptBytes);
  storage::releaseStorageOver(body.callEnds, keptBytes);
  storage::releaseStorageOver(body.pairs, keptBytes);
}

std::optional<syntax::SyntaxError> earliestSyntaxError(const syntax::ErrorList& errors) {
  // Errors are kept in the order they were found, which is not always the order of the text.
  const std::vector<syntax::SyntaxError>& kept = errors.kept();
  if (kept.empty()) return std::nullopt;
  return *std::min_element(kept.begin(), kept.end(),
                           [](const auto& a, const auto& b) { return a.pos < b.pos; });
}

FileScopes processFile(std::string_view fileName, std::string_view src) {
  Workspace workspace;
  return processFile(fileName, src, workspace);
}

int64_t LineNumbering::line(const syntax::LineTable& lines, syntax::Pos pos) const {
  switch (kind_) {
    case Kind::Directives:
      return lines.line(pos);
    case Kind::Physical:
      return lines.physicalLine(pos);
    case Kind::LineStarts:
      return std::upper_bound(lineStarts_.begin(), lineStarts_.end(), pos) - lineStarts_.begin();
  }
  return lines.line(pos);
}

FileScopes processFile(std::string_view fileName, std::string_view src, Workspace& workspace,
                       LockFreeTexts lockFree, const LineNumbering& numbering,
                       std::vector<ScopeCall>* scopeCalls) {
  if (scopeCalls != nullptr) scopeCalls->clear();
  const CallRecord record = scopeCalls != nullptr ? CallRecord::Kept : CallRecord::Skipped;
  if (lockFree == LockFreeTexts::Skipped && src.find(kAcquisitionMark) == std::string_view::npos)
    return {};
  syntax::parseFile(fileName, src, workspace.parse);
  const syntax::LineTable& lines = workspace.parse.lines;
  const syntax::Tree& tree = workspace.parse.tree;
  // Syntax errors are not reported: the scopes are those of whatever the parser could make of
  // the text. (This parser always gives a tree, so there is no error path.)

  FileScopes result;
  result.syntaxErrors = workspace.parse.errors.count();
  result.firstSyntaxError = earliestSyntaxError(workspace.parse.errors);
  // Literals inside functions are analyzed on their own, after the function holding them.
  functionsInTextOrder(tree, workspace.functions);
  for (NodeId function : workspace.functions) {
    const std::optional<NodeId> body = tree.funcBody(function);
    if (!body ||
        !analyzeBody(lines, numbering, tree, *body, tree.node(*body).end, record, workspace.body))
      continue;
    std::vector<LockScope>& scopes = workspace.body.scopes;
    if (scopes.empty()) continue;
    if (!result.scopes) result.scopes.emplace();
    if (record == CallRecord::Kept) {
      recordScopeCalls(workspace.body, static_cast<uint32_t>(result.scopes->size()), *scopeCalls);
    }
    std::move(scopes.begin(), scopes.end(), std::back_inserter(*result.scopes));
  }
  if (scopeCalls != nullptr) {
    std::sort(scopeCalls->begin(), scopeCalls->end(), [](const ScopeCall& a, const ScopeCall& b) {
      return a.scope != b.scope ? a.scope < b.scope : a.start < b.start;
    });
  }
  return result;
}

}  // namespace varnel::analyzer
