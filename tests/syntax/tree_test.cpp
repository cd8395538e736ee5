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
// stack: only the parse needs the large one.
TEST(TreeTest, DumpsAMillionDeepChain) {
  std::string src = "package p\nvar x = a";
  for (int i = 0; i < 1'000'000; ++i) src += ".b";
  LineTable lines(src);
  Tree tree;
  platform::runWithLargeStack(kParseStackBytes, [&] {
    tree = parseFile("t.go", src, lines).tree;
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

}  // namespace
}  // namespace varnel::syntax
