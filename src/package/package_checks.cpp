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
    // Taken back in the function, or when it returns (`mu.Unlock(); defer mu.Lock()`, leveldb's
    // deleteObsoleteFiles): it drops the lock for a while, it does not release it for good.
    dropped.reacquires =
        std::any_of(lists.acquisitions.begin(), lists.acquisitions.end(),
                    [&](const analyzer::Acquisition& acquisition) {
                      return lists.locks[acquisition.lock].receiver == lock.receiver;
                    }) ||
        std::any_of(lists.locks.begin(), lists.locks.end(), [&](const analyzer::FlowLock& other) {
          return other.receiver == lock.receiver && other.takenOnReturn;
        });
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
        // The name may stand for another value by now; a lock not of package sync may be
        // reentrant.
        if (!held.stable || !held.syncLock) continue;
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
      // An order through a chain of calls (the callee's callee takes it, or deeper) rests on
      // paths the state of the program decides more often than not: crypto/tls's Read holds
      // c.in while handlePostHandshakeMessage -> handleRenegotiation takes handshakeMutex,
      // which Handshake takes before c.in only while the handshake is incomplete. Orders are
      // taken from the callee's own acquisitions only.
      if (held.lockClass.empty() || entry.lockClass.empty() || held.lockClass == entry.lockClass ||
          entry.depth > 0)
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

// The name a call is made by: f of f(x), m of x.m(y); empty for others.
std::string_view calledName(const syntax::Tree& tree, NodeId call) {
  if (!tree.hasChildren(call)) return {};
  const NodeId fun = tree.firstChild(call);
  if (tree.kind(fun) == NodeKind::Ident) return tree.text(fun);
  if (tree.kind(fun) != NodeKind::SelectorExpr || !tree.hasChildren(fun)) return {};
  const NodeId name = tree.selectedName(fun);
  return name != tree.operand(fun) && tree.kind(name) == NodeKind::Ident ? tree.text(name)
                                                                          : std::string_view{};
}

// The declarations whose calls a summary needs: those that call, by name, a function that
// takes or drops a lock, directly or through such calls. A name stands for every function and
// method of that name, so this is a superset; each call is then resolved by its types.
std::vector<bool> collectRelevantCalls(std::span<const PackageFile> files,
                                       const PackageDeclarations& declarations,
                                       const std::vector<FunctionSummary>& summaries) {
  // Who calls each name.
  std::unordered_map<std::string_view, std::vector<uint32_t>> callersOf;
  for (uint32_t function = 0; function < declarations.functions.size(); ++function) {
    const syntax::Tree& tree = *files[declarations.functions[function].file].tree;
    const std::optional<NodeId> body = tree.funcBody(declarations.functions[function].node);
    if (!body) continue;
    const NodeId first = tree.subtreeBegin(*body);
    for (NodeId id = *body + 1; id > first;) {
      --id;
      const NodeKind kind = tree.kind(id);
      if (kind == NodeKind::FuncLit || kind == NodeKind::GoStmt) {
        id = tree.subtreeBegin(id);
        continue;
      }
      if (kind != NodeKind::CallExpr) continue;
      const std::string_view name = calledName(tree, id);
      if (name.empty()) continue;
      std::vector<uint32_t>& callers = callersOf[name];
      if (callers.empty() || callers.back() != function) callers.push_back(function);
    }
  }
  std::vector<bool> relevant(declarations.functions.size(), false);
  std::vector<std::string_view> names;  // of the functions found to matter, to visit
  std::unordered_map<std::string_view, bool> named;
  const auto matters = [&](uint32_t function) {
    const std::string_view name = declarations.functions[function].name;
    if (named.try_emplace(name, true).second) names.push_back(name);
  };
  for (uint32_t function = 0; function < summaries.size(); ++function) {
    if (!summaries[function].direct.empty() || !summaries[function].dropsDirect.empty())
      matters(function);
  }
  while (!names.empty()) {
    const std::string_view name = names.back();
    names.pop_back();
    const auto callers = callersOf.find(name);
    if (callers == callersOf.end()) continue;
    for (uint32_t caller : callers->second) {
      if (relevant[caller]) continue;
      relevant[caller] = true;
      matters(caller);
    }
  }
  return relevant;
}

// Whether the file says it is generated, as Go's convention has it: a line
// `// Code generated ... DO NOT EDIT.` before the package clause. Nobody edits such a file by
// hand, so its findings are not listed (its declarations and summaries still count): the
// counterfeiter fakes of lightstep-tracer-common take each method's mutex and then the
// invocations mutex, and Invocations() the other way round.
bool isGenerated(const syntax::Tree& tree) {
  const std::string_view text = tree.source();
  const size_t clause = tree.nodes().empty() || !tree.hasChildren(tree.root())
                            ? text.size()
                            : tree.node(tree.firstChild(tree.root())).start;
  for (size_t at = 0; at < clause;) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("// Code generated ") && line.ends_with(" DO NOT EDIT.")) return true;
    at = end + 1;
  }
  return false;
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

// One function walked with the checks listening, and what they found.
struct WalkedFunction {
  uint32_t file = 0;
  NodeId function = 0;
  NodeId topLevel = 0;
  std::optional<uint32_t> declaration;
  FunctionFindings found;  // its leaks among the findings
};

// Walks `walked.function` with the checks listening, into `walked.found`.
analyzer::FunctionRegionsOutcome walkWithChecks(const PackageFile& file,
                                                const PackageDeclarations& declarations,
                                                const std::vector<FunctionSummary>* summaries,
                                                const FunctionScope& scope,
                                                const analyzer::LineNumbering& numbering,
                                                analyzer::FlowWorkspace& flow,
                                                WalkedFunction& walked) {
  const syntax::Tree& tree = *file.tree;
  const syntax::LineTable& lines = *file.lines;
  const std::function<int64_t(syntax::Pos)> lineAt = [&](syntax::Pos pos) {
    return numbering.line(lines, pos);
  };
  analyzer::FlowWorkspace::Lists& lists = flow.lists();
  std::vector<analyzer::HeldRegion>& regions = lists.regions;
  std::vector<analyzer::LockLeak>& leaks = lists.leaks;
  regions.clear();
  leaks.clear();
  FunctionChecks checks(scope, declarations, summaries, tree, walked.function, lists, walked.file,
                        lineAt, walked.found);
  analyzer::FunctionRegionsOutcome outcome;
  {
    const ListeningTo listening(lists, checks);
    outcome = analyzer::analyzeFunctionRegions(lines, numbering, tree, walked.function,
                                               walked.topLevel, flow, regions, leaks);
  }
  if (outcome == analyzer::FunctionRegionsOutcome::NoAcquisition) return outcome;
  checks.finish();
  for (const analyzer::LockLeak& leak : leaks) {
    const analyzer::HeldRegion& region = regions[leak.region];
    walked.found.findings.push_back({FindingKind::Leak, walked.file, region.AcquireLine,
                                     analyzer::describeLeak(region, leak),
                                     {{walked.file, leak.returnLine, "returns holding it"},
                                      {walked.file, leak.releaseLine,
                                       "released here on another path"}}});
  }
  return outcome;
}

// Whether a call the function makes while holding a lock releases that lock (its callee is a
// release helper of it).
bool callsAReleaseHelper(const FunctionFindings& found,
                         const std::vector<FunctionSummary>& summaries) {
  for (const HeldCall& call : found.calls) {
    for (const Acquired& dropped : summaries[call.target.function].drops) {
      if (dropped.reacquires) continue;
      const std::string text = textAtCall(dropped, call.target);
      for (const HeldLock& held : call.held) {
        if (!text.empty() && held.text == text) return true;
      }
    }
  }
  return false;
}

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

  // Step 2: each function that names an acquiring method walked once; its findings kept when
  // the walk followed every path.
  std::vector<WalkedFunction> walked;
  std::vector<NodeId> functions, topLevels;
  for (uint32_t file = 0; file < files.size(); ++file) {
    const syntax::Tree& tree = *files[file].tree;
    if (tree.nodes().empty()) continue;
    analyzer::functionsInTextOrder(tree, functions);
    topLevels.clear();
    tree.children(tree.root(), topLevels);
    std::optional<FunctionScope> scope;
    std::optional<uint32_t> declaration;
    NodeId scopeOf = 0;
    for (NodeId function : functions) {
      const std::optional<NodeId> body = tree.funcBody(function);
      if (!body || tree.text(*body).find(analyzer::kAcquisitionMark) == std::string_view::npos)
        continue;
      const NodeId topLevel = analyzer::topLevelHolding(tree, topLevels, function);
      if (!scope || scopeOf != topLevel) {
        const auto found = declared[file].find(topLevel);
        declaration = found == declared[file].end() ? std::nullopt
                                                    : std::optional<uint32_t>(found->second);
        scope.emplace(declarations, tree, topLevel, declaration);
        scopeOf = topLevel;
      }
      WalkedFunction current{file, function, topLevel, declaration, {}};
      const analyzer::FunctionRegionsOutcome outcome = walkWithChecks(
          files[file], declarations, nullptr, *scope, numbering, flow, current);
      if (outcome == analyzer::FunctionRegionsOutcome::NoAcquisition) continue;
      if (function == topLevel && declaration)
        addDirect(tree, flow.lists(), *scope, declarations.functions[*declaration], file,
                  summaries[*declaration]);
      if (outcome == analyzer::FunctionRegionsOutcome::Followed) walked.push_back(std::move(current));
    }
  }

  // The calls that can reach an acquisition or a release of a caller's lock, found by name
  // first (cheap), then resolved through the declarations for the functions that make them.
  const std::vector<bool> relevant = collectRelevantCalls(files, declarations, summaries);
  for (uint32_t function = 0; function < declarations.functions.size(); ++function) {
    if (!relevant[function]) continue;
    const FunctionDeclaration& declaration = declarations.functions[function];
    const syntax::Tree& tree = *files[declaration.file].tree;
    const FunctionScope scope(declarations, tree, declaration.node, function);
    collectCalls(tree, declaration.node, scope, declaration.parameters, summaries[function].calls);
  }

  // Step 3: the summaries.
  completeSummaries(summaries);

  // A function that found something, or that calls a release helper while holding its lock,
  // is walked again knowing which calls release its locks (`s.unlockAndFlush()`): its findings
  // are those of the second walk.
  for (WalkedFunction& function : walked) {
    if (function.found.findings.empty() && !callsAReleaseHelper(function.found, summaries))
      continue;
    const PackageFile& file = files[function.file];
    const FunctionScope scope(declarations, *file.tree, function.topLevel, function.declaration);
    WalkedFunction again{function.file, function.function, function.topLevel,
                         function.declaration, {}};
    if (walkWithChecks(file, declarations, &summaries, scope, numbering, flow, again) ==
        analyzer::FunctionRegionsOutcome::Followed)
      function.found = std::move(again.found);
  }

  // Step 4: the calls made while holding a lock, and the orders.
  std::vector<Finding> findings;
  std::vector<OrderEdge> order;
  for (WalkedFunction& function : walked) {
    std::move(function.found.findings.begin(), function.found.findings.end(),
              std::back_inserter(findings));
    std::move(function.found.order.begin(), function.found.order.end(), std::back_inserter(order));
  }
  for (const WalkedFunction& function : walked) {
    for (const HeldCall& call : function.found.calls)
      judgeCall(call, files, declarations, summaries, findings, order);
  }
  compareOrders(order, files, findings);

  std::vector<bool> generated(files.size());
  for (uint32_t file = 0; file < files.size(); ++file) generated[file] = isGenerated(*files[file].tree);
  std::erase_if(findings, [&](const Finding& finding) {
    return !kinds.has(finding.kind) || generated[finding.file];
  });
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
