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

// The walks of one top-level declaration of a file (a function, or a function literal outside
// any), known again by its key: they hold while its text stays the same at the same place, the
// package declaring what it declared.
struct TopLevelWalks {
  uint64_t key = 0;
  NodeId topLevel = 0;
  syntax::Pos start = 0;  // where its text starts in the file
  std::vector<WalkedFunction> walked;  // those that followed every path
};

// The places a walk's findings name for their fixes, moved with the text by `by` bytes.
void moveFixSites(std::vector<Finding>& findings, int64_t by) {
  const auto move = [by](uint32_t& at) { at = static_cast<uint32_t>(at + by); };
  for (Finding& finding : findings) {
    FixSites& fix = finding.fix;
    for (ByteRange& range : fix.sites) move(range.start), move(range.end);
    for (ByteRange& range : fix.releases) move(range.start), move(range.end);
    if (fix.deferAfter) move(fix.deferAfter->start), move(fix.deferAfter->end);
    if (fix.bodyEnd != 0) move(fix.bodyEnd);
  }
}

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
    if (checks.unchecked(region.VarName)) continue;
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
  PackageAnalysis analysis(numbering, PackageAnalysis::Rechecks::None);
  return analysis.check(files, flow, kinds);
}

// What a check keeps of each file, and of the package's functions, for the next.
struct PackageAnalysis::Kept {
  struct File {
    std::string path;
    const char* text = nullptr;  // where its text was, with its size and hash
    size_t size = 0;
    uint64_t hash = 0;
    // What it declares (whatIsDeclared), known again by its hash and size.
    uint64_t declaredHash = 0;
    size_t declaredSize = 0;
    uint32_t functionCount = 0;  // how many functions it declares
    uint32_t firstFunction = 0;  // its first declaration's index among the package's
    bool generated = false;
    bool walkedNow = false;  // walked by the latest check
    std::vector<TopLevelWalks> walks;  // by top-level declaration, in text order
  };
  std::vector<File> files;
  // The package's: viewing the files' texts, or their own when the package is checked again,
  // so that they stay valid while a file changes outside what it declares.
  OwnedDeclarations declarations;
  // By the package's declaration: the own parts of its summary (direct, dropsDirect, and its
  // calls once they are needed), and the names it calls.
  std::vector<FunctionSummary> summaries;
  std::vector<bool> callsRead;
  // topLevelKey of each declaration when its own parts were found: kept while it is the same.
  std::vector<uint64_t> keys;
  CallersByName callers;
};

PackageAnalysis::PackageAnalysis(const analyzer::LineNumbering& numbering, Rechecks rechecks)
    : numbering_(numbering), rechecks_(rechecks), kept_(std::make_unique<Kept>()) {}
PackageAnalysis::~PackageAnalysis() = default;
PackageAnalysis::PackageAnalysis(PackageAnalysis&&) noexcept = default;
PackageAnalysis& PackageAnalysis::operator=(PackageAnalysis&&) noexcept = default;

namespace {

// What tells a top-level declaration again (0: nothing does, it is walked again): its text's
// hash, size, line and column. Only where lines are numbered from the text alone.
uint64_t topLevelKey(const PackageFile& file, NodeId topLevel,
                     const analyzer::LineNumbering& numbering) {
  if (!numbering.isPhysical()) return 0;
  const syntax::Node& node = file.tree->node(topLevel);
  const int64_t line = numbering.line(*file.lines, node.start);
  const size_t lineStart = file.tree->source().rfind('\n', node.start == 0 ? 0 : node.start - 1);
  const uint64_t column = lineStart == std::string_view::npos ? node.start : node.start - lineStart;
  uint64_t key = std::hash<std::string_view>{}(file.tree->text(topLevel));
  for (const uint64_t part : {static_cast<uint64_t>(line), column, uint64_t{node.end - node.start}})
    key = (key ^ part) * 0x100000001b3ULL;
  return key == 0 ? 1 : key;
}

// Walks the functions of file `file` that name a lock method, with the checks listening, into
// `groups` by top-level declaration; the walks of a top-level declaration `previous` holds
// under its key (`keys` holds those of the package's declarations) are taken over instead.
// Into `summaries`, the own parts of the summaries of the declarations walked.
void walkFile(std::span<const PackageFile> files, uint32_t file,
              const PackageDeclarations& declarations, const analyzer::LineNumbering& numbering,
              analyzer::FlowWorkspace& flow, uint32_t firstFunction,
              std::span<const uint64_t> keys, std::vector<TopLevelWalks>&& previous,
              std::vector<TopLevelWalks>& groups, std::vector<FunctionSummary>& summaries) {
  groups.clear();
  const syntax::Tree& tree = *files[file].tree;
  if (tree.nodes().empty()) return;
  std::unordered_map<uint64_t, size_t> previousByKey;
  for (size_t i = 0; i < previous.size(); ++i) {
    if (previous[i].key != 0) previousByKey.try_emplace(previous[i].key, i);
  }
  std::unordered_map<NodeId, uint32_t> declared;
  for (uint32_t i = firstFunction;
       i < declarations.functions.size() && declarations.functions[i].file == file; ++i)
    declared.try_emplace(declarations.functions[i].node, i);
  std::vector<NodeId> functions, topLevels;
  analyzer::functionsInTextOrder(tree, functions);
  tree.children(tree.root(), topLevels);
  std::optional<FunctionScope> scope;
  std::optional<uint32_t> declaration;
  bool takenOver = false;
  for (NodeId function : functions) {
    const std::optional<NodeId> body = tree.funcBody(function);
    if (!body || !analyzer::namesALockMethod(tree.text(*body))) continue;
    const NodeId topLevel = analyzer::topLevelHolding(tree, topLevels, function);
    if (groups.empty() || groups.back().topLevel != topLevel) {
      const auto declaredAt = declared.find(topLevel);
      declaration = declaredAt == declared.end() ? std::nullopt
                                                 : std::optional<uint32_t>(declaredAt->second);
      const uint64_t key =
          declaration ? keys[*declaration] : topLevelKey(files[file], topLevel, numbering);
      const auto found = previousByKey.find(key);
      takenOver = found != previousByKey.end();
      if (takenOver) {
        // The same text in the same place: its nodes moved by as much as its top-level.
        TopLevelWalks& same = previous[found->second];
        previousByKey.erase(found);
        const syntax::Pos start = tree.node(topLevel).start;
        for (WalkedFunction& walked : same.walked) {
          walked.function = walked.function - same.topLevel + topLevel;
          walked.topLevel = topLevel;
          moveFixSites(walked.found.findings, int64_t{start} - int64_t{same.start});
        }
        groups.push_back({key, topLevel, start, std::move(same.walked)});
        continue;
      }
      groups.push_back({key, topLevel, tree.node(topLevel).start, {}});
      scope.emplace(declarations, tree, topLevel, declaration);
    }
    if (takenOver) continue;
    WalkedFunction current{file, function, topLevel, declaration, {}};
    const analyzer::FunctionRegionsOutcome outcome =
        walkWithChecks(files[file], declarations, nullptr, *scope, numbering, flow, current);
    if (outcome == analyzer::FunctionRegionsOutcome::NoAcquisition) continue;
    if (function == topLevel && declaration)
      addDirect(tree, flow.lists(), *scope, declarations.functions[*declaration], file,
                summaries[*declaration]);
    if (outcome == analyzer::FunctionRegionsOutcome::Followed)
      groups.back().walked.push_back(std::move(current));
  }
}

}  // namespace

std::vector<Finding> PackageAnalysis::check(std::span<const PackageFile> files,
                                            analyzer::FlowWorkspace& flow, FindingKinds kinds,
                                            std::span<const uint64_t> textHashes) {
  Kept& kept = *kept_;
  // Step 1: the declarations, read again from the files whose text changed. The walks kept
  // hold while the files are the same ones and every changed file declares what it declared.
  bool sameFiles = kept.files.size() == files.size();
  for (uint32_t file = 0; sameFiles && file < files.size(); ++file)
    sameFiles = kept.files[file].path == files[file].path;
  if (!sameFiles) kept = Kept{};
  kept.files.resize(files.size());
  bool sameDeclarations = sameFiles;
  std::vector<std::optional<PackageDeclarations>> reads(files.size());  // of the changed files
  for (uint32_t file = 0; file < files.size(); ++file) {
    Kept::File& keptFile = kept.files[file];
    const std::string_view text = files[file].tree->source();
    const uint64_t hash = rechecks_ == Rechecks::None   ? 0
                          : file < textHashes.size() ? textHashes[file]
                                                     : std::hash<std::string_view>{}(text);
    keptFile.walkedNow = keptFile.text != text.data() || keptFile.size != text.size() ||
                         keptFile.hash != hash || !sameFiles;
    if (!keptFile.walkedNow) continue;
    keptFile.path = std::string(files[file].path);
    keptFile.text = text.data();
    keptFile.size = text.size();
    keptFile.hash = hash;
    PackageDeclarations& read = reads[file].emplace(readFileDeclarations(*files[file].tree, file));
    keptFile.functionCount = static_cast<uint32_t>(read.functions.size());
    if (rechecks_ == Rechecks::None) {
      sameDeclarations = false;
    } else {
      const std::string declared = whatIsDeclared(read);
      const uint64_t declaredHash = std::hash<std::string>{}(declared);
      if (declaredHash != keptFile.declaredHash || declared.size() != keptFile.declaredSize)
        sameDeclarations = false;
      keptFile.declaredHash = declaredHash;
      keptFile.declaredSize = declared.size();
    }
    keptFile.generated = isGenerated(*files[file].tree);
  }
  uint32_t firstFunction = 0;
  for (Kept::File& file : kept.files) {
    file.firstFunction = firstFunction;
    firstFunction += file.functionCount;
  }
  if (!sameDeclarations) {
    // Every file's declarations, read again where the file did not change, merged.
    std::vector<const PackageDeclarations*> perFile;
    for (uint32_t file = 0; file < files.size(); ++file) {
      kept.files[file].walkedNow = true;
      if (!reads[file]) reads[file].emplace(readFileDeclarations(*files[file].tree, file));
      perFile.push_back(&*reads[file]);
    }
    PackageDeclarations merged = mergeDeclarations(perFile);
    kept.declarations = rechecks_ == Rechecks::None ? OwnedDeclarations{nullptr, std::move(merged)}
                                                    : ownDeclarations(merged);
  } else {
    // The same declarations, at other nodes in the files that changed.
    for (uint32_t file = 0; file < files.size(); ++file) {
      if (!reads[file]) continue;
      const std::vector<FunctionDeclaration>& read = reads[file]->functions;
      for (size_t i = 0; i < read.size(); ++i)
        kept.declarations.declarations.functions[kept.files[file].firstFunction + i].node =
            read[i].node;
    }
  }
  const PackageDeclarations& declarations = kept.declarations.declarations;
  const size_t functionCount = declarations.functions.size();
  if (!sameDeclarations) {
    kept.summaries.assign(functionCount, {});
    kept.callsRead.assign(functionCount, false);
    kept.keys.assign(functionCount, 0);
    kept.callers.clear();
    for (Kept::File& file : kept.files) file.walks.clear();
  }

  // Step 2: each function of a changed file that names an acquiring method walked once; its
  // findings kept when the walk followed every path.
  filesWalked_ = 0;
  std::vector<std::string_view> names;
  for (uint32_t file = 0; file < files.size(); ++file) {
    Kept::File& keptFile = kept.files[file];
    const uint32_t count = keptFile.functionCount;
    if (!keptFile.walkedNow) continue;
    ++filesWalked_;
    const syntax::Tree& tree = *files[file].tree;
    for (uint32_t i = keptFile.firstFunction; i < keptFile.firstFunction + count; ++i) {
      const NodeId node = declarations.functions[i].node;
      const uint64_t key = topLevelKey(files[file], node, numbering_);
      if (key == 0 || key != kept.keys[i]) {
        kept.summaries[i] = {};
        kept.callsRead[i] = false;
        kept.keys[i] = key;
      }
      namesCalledBy(tree, node, names);
      kept.callers.set(i, names);
    }
    std::vector<TopLevelWalks> previous = std::move(keptFile.walks);
    walkFile(files, file, declarations, numbering_, flow, keptFile.firstFunction, kept.keys,
             std::move(previous), keptFile.walks, kept.summaries);
  }

  // The calls that can reach an acquisition or a release of a caller's lock, found by name
  // first (cheap), then resolved through the declarations for the functions that make them.
  const std::vector<bool> relevant =
      collectRelevantCalls(declarations, kept.callers, kept.summaries);
  for (uint32_t function = 0; function < functionCount; ++function) {
    if (!relevant[function] || kept.callsRead[function]) continue;
    kept.callsRead[function] = true;
    const FunctionDeclaration& declaration = declarations.functions[function];
    const syntax::Tree& tree = *files[declaration.file].tree;
    const FunctionScope scope(declarations, tree, declaration.node, function);
    collectCalls(tree, declaration.node, scope, declaration.parameters,
                 kept.summaries[function].calls);
  }

  // Step 3: the summaries.
  completeSummaries(kept.summaries);
  const std::vector<FunctionSummary>& summaries = kept.summaries;

  // A function that found something, or that calls a release helper while holding its lock,
  // is walked again knowing which calls release its locks (`s.unlockAndFlush()`): its findings
  // are those of the second walk.
  std::vector<const FunctionFindings*> found;
  std::vector<FunctionFindings> walkedAgain;
  for (const Kept::File& file : kept.files) {
    for (const TopLevelWalks& walks : file.walks) {
      for (const WalkedFunction& function : walks.walked) {
        found.push_back(&function.found);
        if (function.found.findings.empty() && !callsAReleaseHelper(function.found, summaries))
          continue;
        const PackageFile& at = files[function.file];
        const FunctionScope scope(declarations, *at.tree, function.topLevel,
                                  function.declaration);
        WalkedFunction again{function.file, function.function, function.topLevel,
                             function.declaration, {}};
        if (walkWithChecks(at, declarations, &summaries, scope, numbering_, flow, again) ==
            analyzer::FunctionRegionsOutcome::Followed) {
          walkedAgain.push_back(std::move(again.found));
          found.back() = nullptr;  // pointed at walkedAgain once it stops growing
        }
      }
    }
  }
  for (size_t i = 0, again = 0; i < found.size(); ++i) {
    if (found[i] == nullptr) found[i] = &walkedAgain[again++];
  }

  // Step 4: the calls made while holding a lock, and the orders.
  std::vector<Finding> findings;
  std::vector<OrderEdge> order;
  for (const FunctionFindings* function : found) {
    findings.insert(findings.end(), function->findings.begin(), function->findings.end());
    order.insert(order.end(), function->order.begin(), function->order.end());
  }
  for (const FunctionFindings* function : found) {
    for (const HeldCall& call : function->calls)
      judgeCall(call, files, declarations, summaries, findings, order);
  }
  compareOrders(order, files, findings);

  std::erase_if(findings, [&](const Finding& finding) {
    return !kinds.has(finding.kind) || kept.files[finding.file].generated;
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
