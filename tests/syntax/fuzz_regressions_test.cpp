// Texts the fuzzer (fuzz/fuzz_go_source) found breaking an invariant of the tree, kept as
// regression tests: each must give a tree whose nodes lie inside the text and inside their
// parent, with siblings in text order.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "syntax/line_table.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace varnel::syntax {
namespace {

// Empty when the tree is well formed, else what is wrong with which node.
std::string treeDefects(std::string_view src, const Tree& tree) {
  std::string defects;
  const auto nodes = tree.nodes();
  if (nodes.empty() || tree.node(tree.root()).subtreeSize != nodes.size())
    return "the File does not cover the tree";
  for (NodeId id = 0; id < nodes.size(); ++id) {
    const Node& node = nodes[id];
    const std::string name = std::string(nodeKindName(node.kind)) + " #" + std::to_string(id);
    if (node.start > node.end || node.end > src.size())
      defects += name + " lies outside the text\n";
    const Node* following = nullptr;
    for (NodeId child = id, begin = id + 1 - node.subtreeSize; child > begin;) {
      --child;
      const Node& c = nodes[child];
      if (c.start < node.start || c.end > node.end) {
        defects += name + " does not cover its child " + std::string(nodeKindName(c.kind)) + "\n";
      }
      if (following != nullptr && c.end > following->start)
        defects += name + " has overlapping children\n";
      following = &c;
      child = child + 1 - c.subtreeSize;
    }
  }
  return defects;
}

struct FuzzFinding {
  const char* what;
  std::string_view src;
};

const FuzzFinding kFindings[] = {
    // An unnamed function whose for header is cut short: the missing nodes once took the
    // position of the next token, past the end of their already closed parents.
    {"for header cut short in a nameless function", "package p\nfunc{for l\n"},
};

TEST(FuzzRegressions, TreesStayWellFormed) {
  for (const FuzzFinding& finding : kFindings) {
    SCOPED_TRACE(finding.what);
    std::string defects;
    platform::runWithLargeStack(kParseStackBytes, [&] {
      LineTable lines(finding.src);
      defects = treeDefects(finding.src, parseFile("fuzz.go", finding.src, lines).tree);
      return 0;
    });
    EXPECT_EQ(defects, "");
  }
}

}  // namespace
}  // namespace varnel::syntax
