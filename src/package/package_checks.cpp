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
#include "package/call_edges.h"
#include "package/function_checks.h"
#include "package/held_calls.h"
#include "package/summaries.h"

namespace varnel::package {

using syntax::NodeId;
using syntax::NodeKind;

namespace {

// A lock as a summary names it, taken or dropped on `line`.
Acquired acquiredOf(const LockName& name, const analyzer::FlowLock& lock, uint32_t file,
                    int64_t line) {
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
  entry.line = line;
  return entry;
}

// The acquisitions of a walked declaration that its callers may meet, and the caller's locks
// it drops.
void addDirect(const syntax::Tree& tree, const analyzer::FlowWorkspace::Lists& lists,
               const FunctionScope& scope, const FunctionDeclaration& declaration, uint32_t file,
               FunctionSummary& summary) {
  // Mutexes it releases while holding none of them: the caller's, dropped for a while and
  // taken back (crypto/tls's initLegacySessionTicketKeyRLocked trades the caller's read lock
  // for the write lock and back).
  std::vector<uint32_t> callers;
  for (const analyzer::FlowLock& lock : lists.locks) {
    if (!lock.releasedUnheld) continue;
    callers.push_back(lock.receiver);
    const LockName name = scope.nameLock(lock.varName);
    if (name.root == Root::Local) continue;
    Acquired dropped = acquiredOf(name, lock, file, 0);
    // Taken back in the function, or when it returns (`mu.Unlock(); defer mu.Lock()`, leveldb's
    // deleteObsoleteFiles): it drops the lock for a while, it does not release it for good.
    dropped.reacquires =
        lists.takenBackOnReturn(lock.receiver) ||
        std::any_of(lists.acquisitions.begin(), lists.acquisitions.end(),
                    [&](const analyzer::Acquisition& acquisition) {
                      return lists.locks[acquisition.lock].receiver == lock.receiver;
                    });
    addAcquired(summary.dropsDirect, std::move(dropped));
  }
  for (const analyzer::Acquisition& acquisition : lists.acquisitions) {
    const analyzer::FlowLock& lock = lists.locks[acquisition.lock];
    if (std::find(callers.begin(), callers.end(), lock.receiver) != callers.end()) continue;
    if (takesArguments(tree, acquisition)) continue;
    if (!acquisition.guard.empty() && callerChooses(acquisition.guard, declaration.parameters))
      continue;
    const LockName name = scope.nameLock(lock.varName);
    if (name.root == Root::Local && name.lockClass.empty()) continue;
    addAcquired(summary.direct, acquiredOf(name, lock, file, acquisition.line));
  }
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
                                       "released here on another path"}},
                                     checks.leakFix(region)});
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
