// Arbitrary bytes as a Go source text: the scanner, the parser and the lock-scope analysis.
//
// Invariants checked on every input, beyond "no sanitizer report, no hang":
// - the scanner's tokens start at strictly increasing offsets inside the text and end inside it;
// - the tree is well formed: the File node is last and covers the tree, each node's children
//   tile exactly the nodes below it, every node lies inside the text and inside its parent, and
//   siblings follow each other in the text without overlapping;
// - processFile returns no error (the parser yields a tree for every text), never a present but
//   empty list, and every scope has the lock type "Lock" or "RLock", lines from 1 on, and
//   StartLine <= EndLine unless a line directive may have renumbered the lines;
// - the answer is the same whether a text that names no acquiring method is parsed or not;
// - the flow-following analysis (held_regions.h) accounts for every path of each acquisition
//   (at least one end), keeps its held ranges ascending, apart and inside the body of the
//   function taking the lock, and names in each leak a region that returns on one path and is
//   released on another.
//
// The parser recurses once per nesting level, so each input runs on a thread with the stack
// the daemon gives it (syntax::kParseStackBytes): the parse limits stay those of the daemon.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyzer/analyzer.h"
#include "analyzer/held_regions.h"
#include "fuzz_check.h"
#include "large_stack_runner.h"
#include "syntax/errors.h"
#include "syntax/line_table.h"
#include "syntax/parser.h"
#include "syntax/scanner.h"
#include "syntax/tree.h"

namespace varnel::fuzz {
namespace {

using syntax::NodeId;
using syntax::Pos;

void checkTokens(std::string_view src) {
  syntax::LineTable lines(src);
  syntax::ErrorList errors;
  syntax::Scanner scanner(src, lines, errors);
  bool first = true;
  Pos previous = 0;
  for (;;) {
    const syntax::Token token = scanner.next();
    require(token.start <= token.end && token.end <= src.size(), "a token lies inside the text");
    if (token.kind == syntax::Tok::Eof) {
      require(token.start == src.size(), "the end token sits at the end of the text");
      break;
    }
    require(first || token.start > previous, "token starts strictly increase");
    require(!token.autoSemicolon || token.start == token.end, "an inserted semicolon is empty");
    first = false;
    previous = token.start;
  }
  // After the end, the scanner keeps answering the end.
  require(scanner.next().kind == syntax::Tok::Eof, "the end token repeats");
}

void checkTree(const syntax::Tree& tree) {
  const std::string fault = syntax::findTreeFault(tree);
  require(fault.empty(), fault);
}

void checkScopes(std::string_view src, const analyzer::FileScopes& result) {
  require(!result.error, "processFile reports no error: the parser yields a tree for every text");
  if (!result.scopes) return;
  require(!result.scopes->empty(), "processFile never returns a present but empty list");
  const bool mayRenumber = src.find("line ") != std::string_view::npos;
  for (const analyzer::LockScope& scope : *result.scopes) {
    require(scope.LockType == "Lock" || scope.LockType == "RLock", "lock type is Lock or RLock");
    require(scope.StartLine >= 1 && scope.EndLine >= 1, "lines count from 1");
    require(mayRenumber || scope.StartLine <= scope.EndLine, "a scope's range is not reversed");
  }
}

// The lines of the innermost function body holding `pos`.
std::pair<int64_t, int64_t> bodyLinesAround(const syntax::LineTable& lines,
                                            const syntax::Tree& tree, Pos pos) {
  std::pair<int64_t, int64_t> found{0, 0};
  Pos span = UINT32_MAX;
  for (NodeId id = 0; id < tree.nodes().size(); ++id) {
    const syntax::NodeKind kind = tree.kind(id);
    if (kind != syntax::NodeKind::FuncDecl && kind != syntax::NodeKind::FuncLit) continue;
    const std::optional<NodeId> body = tree.funcBody(id);
    if (!body) continue;
    const syntax::Node& node = tree.node(*body);
    if (pos < node.start || pos >= node.end || node.end - node.start >= span) continue;
    span = node.end - node.start;
    found = {lines.physicalLine(node.start), lines.physicalLine(node.end - 1)};
  }
  return found;
}

void checkRegions(const syntax::LineTable& lines, const syntax::Tree& tree,
                  const analyzer::FileRegions& result) {
  using analyzer::PathEndKind;
  for (const analyzer::HeldRegion& region : result.regions) {
    require(!region.ends.empty(), "every path of an acquisition ends somewhere");
    require(!region.held.empty(), "an acquisition is held on at least its own line");
    const auto [first, last] = bodyLinesAround(lines, tree, region.acquireStart);
    require(first > 0, "an acquisition lies in a function body");
    for (size_t i = 0; i < region.held.size(); ++i) {
      const analyzer::LineRange& range = region.held[i];
      require(range.first <= range.last, "a held range is not reversed");
      require(first <= range.first && range.last <= last, "held lines lie inside the body");
      require(i == 0 || region.held[i - 1].last + 1 < range.first, "held ranges stay apart");
    }
    for (size_t i = 1; i < region.ends.size(); ++i)
      require(region.ends[i - 1] < region.ends[i], "path ends are ascending, each once");
  }
  for (const analyzer::LockLeak& leak : result.leaks) {
    require(leak.region < result.regions.size(), "a leak names a region");
    const analyzer::HeldRegion& region = result.regions[leak.region];
    bool returns = false, released = false;
    for (const analyzer::PathEnd& end : region.ends) {
      returns = returns || (end.kind == PathEndKind::Returns && end.line == leak.returnLine);
      released =
          released || ((end.kind == PathEndKind::Released || end.kind == PathEndKind::Deferred) &&
                       end.line == leak.releaseLine);
    }
    require(returns && released, "a leak returns on one path and is released on another");
  }
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnel;
  static fuzz::LargeStackRunner runner(syntax::kParseStackBytes);
  const std::string_view src(reinterpret_cast<const char*>(data), size);
  runner.run([src] {
    fuzz::checkTokens(src);
    syntax::LineTable lines(src);
    const syntax::ParseResult parsed = syntax::parseFile("fuzz.go", src, lines);
    fuzz::checkTree(parsed.tree);
    // Most inputs name no lock method: the analysis must run on them all the same.
    analyzer::Workspace workspace;
    const analyzer::FileScopes analyzed =
        analyzer::processFile("fuzz.go", src, workspace, analyzer::LockFreeTexts::Parsed);
    fuzz::checkScopes(src, analyzed);
    fuzz::require(analyzer::processFile("fuzz.go", src).scopes == analyzed.scopes,
                  "a text answered without a parse gets the answer of the parse");
    analyzer::FlowWorkspace flow;
    fuzz::checkRegions(
        workspace.parse.lines, workspace.parse.tree,
        analyzer::heldRegionsOfTree(workspace.parse.lines, analyzer::LineNumbering::physical(),
                                    workspace.parse.tree, flow));
  });
  return 0;
}
