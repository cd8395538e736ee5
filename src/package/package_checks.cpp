// The lock checks across one package (see package_checks.h), in four steps:
// 1. the declarations of every file;
// 2. every function walked once: its own findings, the order it takes its locks in, the calls
//    it makes while holding one, its summary's direct acquisitions and its calls;
// 3. the summaries to their fixed point;
// 4. the calls made while holding a lock judged by their callees' summaries, and the lock
//    orders compared across the package.
#include "package/package_checks.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>

#include "analyzer/file_functions.h"
#include "analyzer/held_flow.h"
#include "package/function_checks.h"
#include "package/summaries.h"

namespace varnel::package {

using syntax::NodeId;
using syntax::NodeKind;

namespace {

std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string site(std::span<const PackageFile> files, uint32_t file, int64_t line) {
  return std::string(baseName(files[file].path)) + ":" + std::to_string(line);
}

// Whether a condition's text mentions one of the parameters, or a name that speaks of locking
// (`if !locked`, `if s.needLock`): then whether the lock is taken is its caller's choice.
bool callerChooses(std::string_view condition, const std::vector<Parameter>& parameters) {
  size_t at = 0;
  while (at < condition.size()) {
    const auto isWord = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || static_cast<unsigned char>(c) >= 0x80;
    };
    if (!isWord(condition[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < condition.size() && isWord(condition[end])) ++end;
    const std::string_view word = condition.substr(at, end - at);
    for (const Parameter& parameter : parameters) {
      if (!parameter.name.empty() && parameter.name == word) return true;
    }
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("lock") != std::string::npos) return true;
    at = end;
  }
  return false;
}

// The acquisitions of a walked declaration that its callers may meet.
void addDirect(const syntax::Tree& tree, const analyzer::FlowWorkspace::Lists& lists,
               const FunctionScope& scope, const FunctionDeclaration& declaration, uint32_t file,
               FunctionSummary& summary) {
  std::vector<Acquired>& direct = summary.direct;
  // Mutexes it releases while holding none of them: the caller's, dropped for a while and
  // taken back (crypto/tls's initLegacySessionTicketKeyRLocked trades the caller's read lock
  // for the write lock and back).
  std::vector<uint32_t> callers;
  for (const analyzer::FlowLock& lock : lists.locks) {
    if (!lock.releasedUnheld) continue;
    callers.push_back(lock.receiver);
    const LockName name = scope.nameLock(lock.varName);
    if (name.root == Root::Local || summary.dropsDirect.size() >= kMaxAcquired) continue;
    Acquired dropped;
    dropped.lockClass = name.lockClass;
    dropped.root = name.root;
    dropped.parameter = name.parameter;
    dropped.rest = name.root == Root::Variable ? lock.varName : name.rest;
    dropped.lockType = lock.lockType;
    dropped.shared = name.shared;
    dropped.file = file;
    summary.dropsDirect.push_back(std::move(dropped));
  }
  for (const analyzer::Acquisition& acquisition : lists.acquisitions) {
    const analyzer::FlowLock& lock = lists.locks[acquisition.lock];
    if (std::find(callers.begin(), callers.end(), lock.receiver) != callers.end()) continue;
    if (takesArguments(tree, acquisition)) continue;
    if (!acquisition.guard.empty() && callerChooses(acquisition.guard, declaration.parameters))
      continue;
    const LockName name = scope.nameLock(lock.varName);
    if (name.root == Root::Local && name.lockClass.empty()) continue;
    Acquired entry;
    entry.lockClass = name.lockClass;
    entry.root = name.root;
    entry.parameter = name.parameter;
    entry.rest = name.root == Root::Variable ? lock.varName
                 : name.root == Root::Local  ? std::string()
                                             : name.rest;
    entry.lockType = lock.lockType;
    entry.shared = name.shared;
    entry.file = file;
    entry.line = acquisition.line;
    if (direct.size() >= kMaxAcquired) return;
    const bool known = std::any_of(direct.begin(), direct.end(), [&](const Acquired& other) {
      return other.root == entry.root && other.rest == entry.rest &&
             other.lockClass == entry.lockClass && other.lockType == entry.lockType;
    });
    if (!known) direct.push_back(std::move(entry));
  }
}

// The calls of a declaration's body to the package's functions, outside its function literals
// and go statements (which run in another goroutine or later).
//
// Nor the calls in the branches of an if whose header tests a parameter: whether they run is
// the caller's choice (x/crypto/acme's postNoRetry calls accountKID, which takes cacheMu, only
// `if key == nil`; accountKID holds cacheMu and passes a key).
void collectCalls(const syntax::Tree& tree, NodeId function, const FunctionScope& scope,
                  const std::vector<Parameter>& parameters, std::vector<CallEdge>& calls) {
  const std::optional<NodeId> body = tree.funcBody(function);
  if (!body) return;
  const NodeId first = tree.subtreeBegin(*body);
  // The branches the caller chooses, as node ranges [begin, end]: outermost first.
  std::vector<std::pair<NodeId, NodeId>> chosen;
  std::vector<NodeId> parts;
  for (NodeId id = first; id <= *body; ++id) {
    if (tree.kind(id) != NodeKind::IfStmt || !tree.hasChildren(id)) continue;
    parts.clear();
    tree.children(id, parts);
    const auto block = std::find_if(parts.begin(), parts.end(), [&](NodeId part) {
      return tree.kind(part) == NodeKind::Block;
    });
    if (block == parts.end()) continue;
    const syntax::Node& node = tree.node(id);
    const std::string_view header =
        tree.source().substr(node.start, tree.node(*block).start - node.start);
    if (callerChooses(header, parameters)) chosen.push_back({tree.subtreeBegin(*block), id});
  }
  // Ranges nest or lie apart: the outermost ones, apart, cover every other.
  std::sort(chosen.begin(), chosen.end());
  std::vector<std::pair<NodeId, NodeId>> outermost;
  for (const auto& range : chosen) {
    if (outermost.empty() || range.first > outermost.back().second) outermost.push_back(range);
  }
  const auto isChosen = [&](NodeId call) {
    const auto after = std::upper_bound(
        outermost.begin(), outermost.end(), call,
        [](NodeId at, const std::pair<NodeId, NodeId>& range) { return at < range.first; });
    return after != outermost.begin() && call <= std::prev(after)->second;
  };
  for (NodeId id = *body + 1; id > first;) {
    --id;
    const NodeKind kind = tree.kind(id);
    if (kind == NodeKind::FuncLit || kind == NodeKind::GoStmt) {
      id = tree.subtreeBegin(id);
      continue;
    }
    if (kind != NodeKind::CallExpr || isChosen(id)) continue;
    std::optional<CallTarget> target = scope.callTarget(id);
    if (!target) continue;
    CallEdge edge;
    edge.callee = target->function;
    edge.receiver = bindingOf(scope, target->receiver);
    for (const std::string& argument : target->arguments)
      edge.arguments.push_back(bindingOf(scope, argument));
    calls.push_back(std::move(edge));
  }
}

// The text a caller names the callee's acquisition by, or empty.
std::string textAtCall(const Acquired& entry, const CallTarget& target) {
  if (!entry.shared && entry.root != Root::Variable) return {};
  switch (entry.root) {
    case Root::Receiver:
      return target.receiver.empty() ? std::string() : target.receiver + entry.rest;
    case Root::Parameter:
      if (entry.parameter >= target.arguments.size() || target.arguments[entry.parameter].empty())
        return {};
      return target.arguments[entry.parameter] + entry.rest;
    case Root::Variable:
      return entry.rest;
    case Root::Local:
      return {};
  }
  return {};
}

// " through flushLocked -> write": the calls from the callee to the acquisition.
std::string chainOf(const Acquired& entry, const PackageDeclarations& declarations,
                    const std::vector<FunctionSummary>& summaries) {
  std::string chain;
  const Acquired* at = &entry;
  for (int step = 0; at->via >= 0 && step < kMaxCallDepth; ++step) {
    chain += chain.empty() ? " through " : " -> ";
    chain += declarations.functions[static_cast<size_t>(at->via)].name;
    const std::vector<Acquired>& next = summaries[static_cast<size_t>(at->via)].acquires;
    if (at->viaEntry >= next.size()) break;
    at = &next[at->viaEntry];
  }
  return chain;
}

void judgeCall(const HeldCall& call, std::span<const PackageFile> files,
               const PackageDeclarations& declarations,
               const std::vector<FunctionSummary>& summaries, std::vector<Finding>& findings,
               std::vector<OrderEdge>& order) {
  const FunctionSummary& callee = summaries[call.target.function];
  // A call on a value made here: its locks are the callee's own.
  if (call.target.freshReceiver) return;
  // The held locks the callee drops while it runs (and takes back): no order through it.
  std::vector<std::string> dropped;
  for (const Acquired& drop : callee.drops) {
    if (std::string text = textAtCall(drop, call.target); !text.empty()) dropped.push_back(text);
  }
  for (const Acquired& entry : callee.acquires) {
    const std::string text = textAtCall(entry, call.target);
    const std::string where = site(files, entry.file, entry.line);
    for (const HeldLock& held : call.held) {
      if (std::find(dropped.begin(), dropped.end(), held.text) != dropped.end()) continue;
      if (!text.empty() && text == held.text) {
        if (!held.stable) continue;  // the name may stand for another value by now
        const bool bothRead = held.lockType == "RLock" && entry.lockType == "RLock";
        findings.push_back(
            {bothRead ? FindingKind::RecursiveRLock : FindingKind::ReentrantCall, call.file,
             call.line,
             held.text + " is " + (held.lockType == "RLock" ? "read-held" : "held") +
                 " here (taken at line " + std::to_string(held.line) + ") and " + call.callee +
                 (entry.lockType == "RLock" ? " read-locks" : " locks") + " it again" +
                 chainOf(entry, declarations, summaries) + " (" + where + ")" +
                 (bothRead ? ": a writer waiting in between deadlocks both" : ": this deadlocks"),
             {{entry.file, entry.line, "taken again here"},
              {call.file, held.line, "first taken here"}}});
        continue;
      }
      if (held.lockClass.empty() || entry.lockClass.empty() || held.lockClass == entry.lockClass)
        continue;
      order.push_back({held.lockClass, entry.lockClass, call.file, call.line,
                       call.callee + " locks " + entry.lockClass + " (" + where + ") while " +
                           held.text + " is held (line " + std::to_string(held.line) + ")"});
    }
  }
}

// Each pair of classes taken in both orders: a finding at the first site of each order.
void compareOrders(const std::vector<OrderEdge>& order, std::span<const PackageFile> files,
                   std::vector<Finding>& findings) {
  std::map<std::pair<std::string_view, std::string_view>, size_t> first;
  for (size_t i = 0; i < order.size(); ++i) first.try_emplace({order[i].from, order[i].to}, i);
  for (const auto& [classes, index] : first) {
    const auto reverse = first.find({classes.second, classes.first});
    if (reverse == first.end()) continue;
    const OrderEdge& here = order[index];
    const OrderEdge& there = order[reverse->second];
    findings.push_back({FindingKind::LockOrder, here.file, here.line,
                        here.description + "; the opposite order (" + std::string(there.from) +
                            ", then " + std::string(there.to) + ") is at " +
                            site(files, there.file, there.line) + ": the two can deadlock",
                        {{there.file, there.line, "the opposite order"}}});
  }
}

// Clears the walk's listener however the walk ends.
class ListeningTo {
 public:
  ListeningTo(analyzer::FlowWorkspace::Lists& lists, analyzer::FlowEvents& events) : lists_(lists) {
    lists_.events = &events;
  }
  ~ListeningTo() { lists_.events = nullptr; }
  ListeningTo(const ListeningTo&) = delete;
  ListeningTo& operator=(const ListeningTo&) = delete;

 private:
  analyzer::FlowWorkspace::Lists& lists_;
};

}  // namespace

std::optional<FindingKind> findingKindNamed(std::string_view name) {
  for (const FindingKindRow& row : kFindingKinds) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

std::vector<Finding> checkPackage(std::span<const PackageFile> files,
                                  const analyzer::LineNumbering& numbering,
                                  analyzer::FlowWorkspace& flow, FindingKinds kinds) {
  const PackageDeclarations declarations = readDeclarations(files);
  std::vector<FunctionSummary> summaries(declarations.functions.size());
  std::vector<std::unordered_map<NodeId, uint32_t>> declared(files.size());
  for (uint32_t i = 0; i < declarations.functions.size(); ++i)
    declared[declarations.functions[i].file].try_emplace(declarations.functions[i].node, i);

  std::vector<Finding> findings;
  std::vector<OrderEdge> order;
  std::vector<HeldCall> heldCalls;
  FunctionFindings current;
  std::vector<NodeId> functions, topLevels;
  std::vector<analyzer::HeldRegion> regions;
  std::vector<analyzer::LockLeak> leaks;
  analyzer::FlowWorkspace::Lists& lists = flow.lists();
  for (uint32_t file = 0; file < files.size(); ++file) {
    const syntax::Tree& tree = *files[file].tree;
    const syntax::LineTable& lines = *files[file].lines;
    if (tree.nodes().empty()) continue;
    analyzer::functionsInTextOrder(tree, functions);
    topLevels.clear();
    tree.children(tree.root(), topLevels);
    const std::function<int64_t(syntax::Pos)> lineAt = [&](syntax::Pos pos) {
      return numbering.line(lines, pos);
    };
    std::optional<FunctionScope> scope;
    std::optional<uint32_t> declaration;
    NodeId scopeOf = 0;
    for (NodeId function : functions) {
      const NodeId topLevel = analyzer::topLevelHolding(tree, topLevels, function);
      if (!scope || scopeOf != topLevel) {
        const auto found = declared[file].find(topLevel);
        declaration = found == declared[file].end() ? std::nullopt
                                                    : std::optional<uint32_t>(found->second);
        scope.emplace(declarations, tree, topLevel, declaration);
        scopeOf = topLevel;
        if (declaration)
          collectCalls(tree, topLevel, *scope, declarations.functions[*declaration].parameters,
                       summaries[*declaration].calls);
      }
      current.clear();
      regions.clear();
      leaks.clear();
      FunctionChecks checks(*scope, tree, lists, file, lineAt, current);
      analyzer::FunctionRegionsOutcome outcome;
      {
        const ListeningTo listening(lists, checks);
        outcome = analyzer::analyzeFunctionRegions(lines, numbering, tree, function, topLevel,
                                                   flow, regions, leaks);
      }
      if (outcome == analyzer::FunctionRegionsOutcome::NoAcquisition) continue;
      checks.finish();
      if (function == topLevel && declaration)
        addDirect(tree, lists, *scope, declarations.functions[*declaration], file,
                  summaries[*declaration]);
      // Nothing is claimed from a walk that did not follow every path.
      if (outcome != analyzer::FunctionRegionsOutcome::Followed) continue;
      std::move(current.findings.begin(), current.findings.end(), std::back_inserter(findings));
      std::move(current.order.begin(), current.order.end(), std::back_inserter(order));
      std::move(current.calls.begin(), current.calls.end(), std::back_inserter(heldCalls));
      if (!kinds.has(FindingKind::Leak)) continue;
      for (const analyzer::LockLeak& leak : leaks) {
        const analyzer::HeldRegion& region = regions[leak.region];
        findings.push_back({FindingKind::Leak, file, region.AcquireLine,
                            analyzer::describeLeak(region, leak),
                            {{file, leak.returnLine, "returns holding it"},
                             {file, leak.releaseLine, "released here on another path"}}});
      }
    }
  }

  completeSummaries(summaries);
  for (const HeldCall& call : heldCalls)
    judgeCall(call, files, declarations, summaries, findings, order);
  compareOrders(order, files, findings);

  std::erase_if(findings, [&](const Finding& finding) { return !kinds.has(finding.kind); });
  std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return std::tie(a.file, a.line, a.kind, a.message) < std::tie(b.file, b.line, b.kind, b.message);
  });
  findings.erase(std::unique(findings.begin(), findings.end(),
                             [](const Finding& a, const Finding& b) {
                               return a.file == b.file && a.line == b.line && a.kind == b.kind &&
                                      a.message == b.message;
                             }),
                 findings.end());
  return findings;
}

}  // namespace varnel::package
