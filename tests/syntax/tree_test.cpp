// The flat tree's navigation and its dump.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "syntax/parser.h"

namespace varnel::syntax {
namespace {

TEST(TreeTest, ChildrenFirstChildAndFuncBody) {
  std::string src = "package p\nfunc f(a int) { g(a, 1) }\nfunc h()\n";
  LineTable lines(src);
  ParseResult result = parseFile("t.go", src, lines);
  const Tree& tree = result.tree;
  std::vector<NodeId> kids;
  tree.children(tree.root(), kids);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(tree.text(kids[0]), "p");
  EXPECT_EQ(tree.kind(kids[1]), NodeKind::FuncDecl);
  EXPECT_EQ(tree.kind(kids[2]), NodeKind::FuncDecl);
  EXPECT_EQ(tree.firstChild(tree.root()), kids[0]);
  EXPECT_EQ(tree.lastChild(tree.root()), kids[2]);

  std::optional<NodeId> body = tree.funcBody(kids[1]);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(tree.text(*body), "{ g(a, 1) }");
  EXPECT_FALSE(tree.funcBody(kids[2]).has_value());

  NodeId call = tree.firstChild(tree.firstChild(*body));
  ASSERT_EQ(tree.kind(call), NodeKind::CallExpr);
  EXPECT_EQ(tree.text(tree.operand(call)), "g");
  tree.children(call, kids);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(tree.text(kids[2]), "1");
}

TEST(TreeTest, FindTreeFaultNamesEachKindOfMalformedTree) {
  // "a.b" as hand-built trees: Ident a [0,1), Ident b [2,3), SelectorExpr [0,3), File [0,3).
  using K = NodeKind;
  const std::string_view src = "a.b";
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    const char* fault;  // a part of the expected message; "" for a well-formed tree
  };
  const Case cases[] = {
      {"well formed",
       {{K::Ident, 0, 1, 1}, {K::Ident, 2, 3, 1}, {K::SelectorExpr, 0, 3, 3}, {K::File, 0, 3, 4}},
       ""},
      {"File not last", {{K::Ident, 0, 1, 1}}, "no File node last"},
      {"File short of the nodes",
       {{K::Ident, 0, 1, 1}, {K::File, 0, 3, 1}},
       "does not cover every"},
      {"node past the text", {{K::Ident, 0, 9, 1}, {K::File, 0, 9, 2}}, "outside the text"},
      {"child outside its parent",
       {{K::Ident, 0, 1, 1}, {K::Ident, 2, 3, 1}, {K::SelectorExpr, 0, 2, 3}, {K::File, 0, 3, 4}},
       "does not cover its child"},
      {"children out of text order",
       {{K::Ident, 2, 3, 1}, {K::Ident, 0, 1, 1}, {K::SelectorExpr, 0, 3, 3}, {K::File, 0, 3, 4}},
       "out of text order"},
      {"subtree size past the array",
       {{K::Ident, 0, 1, 1}, {K::Ident, 2, 3, 3}, {K::SelectorExpr, 0, 3, 3}, {K::File, 0, 3, 4}},
       "bad subtree size"},
  };
  for (const Case& c : cases) {
    const std::string fault = findTreeFault(Tree(src, c.nodes));
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "") << c.name;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
    }
  }
}

TEST(TreeTest, DumpShowsKindsAndLeafTexts) {
  std::string src = "package p\nvar s = x.y[\"k\"]\n";
  LineTable lines(src);
  EXPECT_EQ(dumpTree(parseFile("t.go", src, lines).tree),
            "(File (Ident p) (GenDecl (ValueSpec (Ident s) (IndexExpr (SelectorExpr (Ident x) "
            "(Ident y)) (BasicLit \"k\")))))");
  EXPECT_EQ(nodeKindName(NodeKind::TypeSwitchStmt), "TypeSwitchStmt");
  EXPECT_EQ(nodeKindName(NodeKind::ChanType), "ChanType");
}

// A left-leaning chain a.b.c... a million long is dumped without recursion, on an ordinary
// stack: only the parse needs the large one. The chain is ten times the default nesting limit,
// so the limit is raised.
TEST(TreeTest, DumpsAMillionDeepChain) {
  std::string src = "package p\nvar x = a";
  for (int i = 0; i < 1'000'000; ++i) src += ".b";
  LineTable lines(src);
  Tree tree;
  platform::runWithLargeStack(kParseStackBytes, [&] {
    tree = parseFile("t.go", src, lines, {.maxNesting = 2'000'000}).tree;
    return 0;
  });
  std::string dump = dumpTree(tree);
  auto count = [&](std::string_view piece) {
    size_t n = 0;
    for (size_t at = dump.find(piece); at != std::string::npos; at = dump.find(piece, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("(SelectorExpr "), 1'000'000u);
  EXPECT_EQ(count("(Ident b)"), 1'000'000u);
  EXPECT_EQ(
      dump.rfind("(File (Ident p) (GenDecl (ValueSpec (Ident x) (SelectorExpr (SelectorExpr ", 0),
      0u);
}

// A subtree too large for the bits a node keeps its size in: a block of kLargeSubtree empty
// statements. Its exact size, and its parent's, come from the tree's table of large subtrees.
TEST(TreeTest, LargeSubtreesKeepTheirExactSize) {
  const uint32_t statements = Node::kLargeSubtree;
  std::vector<Node> nodes;
  nodes.reserve(size_t{statements} + 2);
  for (uint32_t i = 0; i < statements; ++i) nodes.push_back({NodeKind::EmptyStmt, i, i + 1, 1});
  const NodeId block = statements;
  const NodeId file = block + 1;
  nodes.push_back({NodeKind::Block, 0, statements, statements + 1});
  nodes.push_back({NodeKind::File, 0, statements, statements + 2});
  EXPECT_EQ(nodes[block].packedSubtreeSize(), Node::kLargeSubtree);
  EXPECT_EQ(nodes[block].kind(), NodeKind::Block);

  LargeSubtrees large;
  setSubtreeSize(nodes, large, file, statements + 2);
  setSubtreeSize(nodes, large, block, statements + 1);
  // A size set twice, and one set small again, leave one entry per large node, in order.
  setSubtreeSize(nodes, large, block, statements + 1);
  setSubtreeSize(nodes, large, 0, statements);
  setSubtreeSize(nodes, large, 0, 1);
  ASSERT_EQ(large.size(), 2u);
  EXPECT_EQ(large[0].id, block);
  EXPECT_EQ(large[1].id, file);

  const std::string src(statements, ';');
  Tree tree(src, std::move(nodes), large);
  EXPECT_EQ(tree.subtreeSize(file), statements + 2);
  EXPECT_EQ(tree.subtreeSize(block), statements + 1);
  EXPECT_EQ(tree.subtreeBegin(block), 0u);
  EXPECT_EQ(tree.firstChild(file), block);
  EXPECT_EQ(tree.firstChild(block), 0u);
  EXPECT_EQ(tree.lastChild(block), block - 1);
  EXPECT_TRUE(tree.hasChildren(block));
  EXPECT_FALSE(tree.hasChildren(0));

  // Without its entries the tree is malformed, and said to be.
  EXPECT_EQ(findTreeFault(Tree(src, tree.takeNodes())), "the File does not cover every node");
}

}  // namespace
}  // namespace varnel::syntax
