// The flow-following analysis against the daemon's pairing over the Go standard library: where
// no branch stands around a function's lock calls, following the paths and pairing in text
// order are the same thing, so the two must give the same ranges.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../syntax/go_corpus.h"
#include "analyzer/held_regions.h"
#include "analyzer/pairing_steps.h"
#include "platform/platform.h"
#include "syntax/parser.h"

namespace varnel::analyzer {
namespace {

using syntax::NodeId;
using syntax::NodeKind;

// The statements that never branch: what may stand between a function's lock calls (and,
// when a release is deferred, up to the end of the body) for the two analyses to agree.
bool isStraight(const syntax::Tree& tree, NodeId stmt) {
  switch (tree.kind(stmt)) {
    case NodeKind::ExprStmt: {
      // A call that never returns ends the path: not straight.
      const std::string_view text = tree.text(stmt);
      for (std::string_view stop : {"panic(", "os.Exit(", "log.Fatal", "log.Panic", ".Fatal",
                                    ".FailNow(", ".Skip", "runtime.Goexit("}) {
        if (text.find(stop) != std::string_view::npos) return false;
      }
      return true;
    }
    case NodeKind::AssignStmt:
    case NodeKind::IncDecStmt:
    case NodeKind::DeclStmt:
    case NodeKind::SendStmt:
    case NodeKind::EmptyStmt:
    case NodeKind::GoStmt:
    case NodeKind::DeferStmt:
      return true;
    default:
      return false;
  }
}

struct BodyCalls {
  size_t all = 0;  // lock calls in the body, outside its literals
  bool literalRelease = false;
  bool deferredAcquisition = false;
  bool deferredRelease = false;
};

BodyCalls lockCallsOf(const syntax::Tree& tree, NodeId body) {
  BodyCalls calls;
  const NodeId first = tree.subtreeBegin(body);
  for (NodeId id = body + 1; id > first;) {
    --id;
    const NodeKind kind = tree.kind(id);
    if (kind == NodeKind::FuncLit) {
      // A release in a literal counts for the flow analysis when the literal is deferred;
      // any literal releasing keeps the function out of the comparison.
      if (tree.text(id).find("Unlock()") != std::string_view::npos) calls.literalRelease = true;
      id = tree.subtreeBegin(id);
      continue;
    }
    if ((kind != NodeKind::ExprStmt && kind != NodeKind::DeferStmt) || !tree.hasChildren(id))
      continue;
    const auto call = recognizeLockCall(tree, tree.lastChild(id), kind == NodeKind::DeferStmt);
    if (!call) continue;
    ++calls.all;
    if (kind == NodeKind::DeferStmt) {
      (call->method().isLock ? calls.deferredAcquisition : calls.deferredRelease) = true;
    }
  }
  return calls;
}

// Whether the lock calls of `body` all stand among its own statements, with nothing but
// straight statements from the first of them to the last (to the end when one is deferred).
bool straightAroundLocks(const syntax::Tree& tree, NodeId body) {
  const BodyCalls calls = lockCallsOf(tree, body);
  if (calls.all == 0 || calls.literalRelease || calls.deferredAcquisition) return false;
  std::vector<NodeId> statements;
  tree.children(body, statements);
  size_t firstCall = statements.size(), lastCall = 0, topLevel = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    const NodeId stmt = statements[i];
    const NodeKind kind = tree.kind(stmt);
    if ((kind != NodeKind::ExprStmt && kind != NodeKind::DeferStmt) || !tree.hasChildren(stmt))
      continue;
    if (!recognizeLockCall(tree, tree.lastChild(stmt), kind == NodeKind::DeferStmt)) continue;
    ++topLevel;
    firstCall = std::min(firstCall, i);
    lastCall = i;
  }
  if (topLevel != calls.all) return false;
  const size_t until = calls.deferredRelease ? statements.size() : lastCall + 1;
  for (size_t i = firstCall; i < until; ++i) {
    const bool finalReturn =
        i + 1 == statements.size() && tree.kind(statements[i]) == NodeKind::ReturnStmt;
    if (!finalReturn && !isStraight(tree, statements[i])) return false;
  }
  return true;
}

// The flow regions as the daemon shows scopes: each released acquisition from its line to its
// last held line, then merged.
std::vector<LockScope> asScopes(const std::vector<HeldRegion>& regions) {
  std::vector<LockScope> scopes;
  for (const HeldRegion& region : regions) {
    bool released = !region.ends.empty(), deferred = false;
    for (const PathEnd& end : region.ends) {
      released =
          released && (end.kind == PathEndKind::Released || end.kind == PathEndKind::Deferred);
      deferred = deferred || end.kind == PathEndKind::Deferred;
    }
    if (!released) continue;  // the daemon drops what is never released
    scopes.push_back(
        {region.AcquireLine, region.lastHeldLine(), region.VarName, region.LockType, deferred});
  }
  return mergeScopes(std::move(scopes));
}

std::string describe(const std::vector<LockScope>& scopes) {
  std::string out;
  for (const LockScope& s : scopes) {
    out += s.VarName + " " + std::string(s.LockType) + " " + std::to_string(s.StartLine) + "-" +
           std::to_string(s.EndLine) + (s.IsDefer ? " defer; " : "; ");
  }
  return out;
}

TEST(HeldRegionsCorpus, AgreesWithPairingWhereNoBranchStandsAroundTheLocks) {
  size_t compared = 0, files = 0;
  platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
    Workspace workspace;
    FlowWorkspace flow;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(VARNEL_GO_CORPUS, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file() || it->path().extension() != ".go") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream read;
      read << in.rdbuf();
      const std::string text = read.str();
      if (text.find(kAcquisitionMark) == std::string::npos) continue;
      ++files;
      syntax::parseFile(it->path().string(), text, workspace.parse);
      const syntax::Tree& tree = workspace.parse.tree;
      const syntax::LineTable& lines = workspace.parse.lines;
      for (NodeId id = 0; id < tree.nodes().size(); ++id) {
        if (tree.kind(id) != NodeKind::FuncDecl && tree.kind(id) != NodeKind::FuncLit) continue;
        const std::optional<NodeId> body = tree.funcBody(id);
        if (!body || !straightAroundLocks(tree, *body)) continue;
        std::vector<HeldRegion> regions;
        std::vector<LockLeak> leaks;
        analyzeFunctionRegions(lines, LineNumbering::directives(), tree, id, id, flow, regions,
                               leaks);
        const auto paired = analyzeFunctionBody(lines, tree, *body, tree.node(*body).end);
        ++compared;
        EXPECT_EQ(describe(asScopes(regions)), describe(paired.value_or(std::vector<LockScope>{})))
            << it->path().string() << ":" << lines.physicalLine(tree.node(id).start);
        EXPECT_TRUE(leaks.empty()) << it->path().string();
      }
    }
    return 0;
  });
  if (files == 0)
    FAIL() << syntax::notInstalled("Go sources", VARNEL_GO_CORPUS, syntax::kGoSourcesPackage);
  // The library has about 300 such functions (a lock, a few statements, the release).
  EXPECT_GT(compared, 250u);
}

}  // namespace
}  // namespace varnel::analyzer
