// The walk: a node before its children, children in source order, Skip honoured, no recursion.
#include "syntax/walk.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "syntax/parser.h"

namespace varnel::syntax {
namespace {

// The tree is declared outside the lambda so that it outlives the large stack, which only the
// parse needs. The walks then run on the caller's ordinary stack.
Tree parseText(const std::string& src, const ParseLimits& limits = {}) {
  LineTable lines(src);
  Tree tree;
  platform::runWithLargeStack(kParseStackBytes, [&] {
    tree = parseFile("t.go", src, lines, limits).tree;
    return 0;
  });
  return tree;
}

// Identifiers appear by their text and other nodes by kind name. A node is recorded before the
// visitor answers, so a skipped node still shows up in the result.
std::string visitOrder(const Tree& tree, NodeKind skip) {
  std::string order;
  walk(tree, tree.root(), [&](NodeId id) {
    if (!order.empty()) order += ' ';
    order += tree.kind(id) == NodeKind::Ident ? std::string(tree.text(id))
                                              : std::string(nodeKindName(tree.kind(id)));
    return tree.kind(id) == skip ? Visit::Skip : Visit::Descend;
  });
  return order;
}

TEST(WalkTest, PreOrderInSourceOrder) {
  std::string src = "package p\nfunc f() { a.b(c); defer d() }\n";
  Tree tree = parseText(src);
  EXPECT_EQ(visitOrder(tree, NodeKind::File), "File");
  // No BadExpr occurs in this source, so nothing is skipped and the full order comes out.
  EXPECT_EQ(visitOrder(tree, NodeKind::BadExpr),
            "File p FuncDecl f FuncType FieldList Block ExprStmt CallExpr SelectorExpr a b c "
            "DeferStmt CallExpr d");
}

TEST(WalkTest, SkipLeavesOutTheChildrenOnly) {
  std::string src = "package p\nfunc f() { g(func() { h() }); k() }\n";
  Tree tree = parseText(src);
  // The literal's own FuncType, Block and call to h are missing, yet the walk goes on to the next
  // sibling statement, k().
  EXPECT_EQ(visitOrder(tree, NodeKind::FuncLit),
            "File p FuncDecl f FuncType FieldList Block ExprStmt CallExpr g FuncLit ExprStmt "
            "CallExpr k");
}

TEST(WalkTest, WalksAMillionDeepChainIteratively) {
  std::string src = "package p\nvar x = a";
  for (int i = 0; i < 1'000'000; ++i) src += ".b";
  Tree tree = parseText(src, {.maxNesting = 2'000'000});  // ten times the default limit
  size_t visited = 0;
  size_t names = 0;
  std::vector<NodeId> scratch;
  walk(
      tree, tree.root(),
      [&](NodeId id) {
        ++visited;
        if (tree.kind(id) == NodeKind::Ident && tree.text(id) == "b") ++names;
        return Visit::Descend;
      },
      scratch);
  // Six nodes surround the chain (File, p, GenDecl, ValueSpec, x, a), and each ".b" adds a
  // SelectorExpr and an Ident: 2,000,006 in all.
  EXPECT_EQ(visited, tree.nodes().size());
  EXPECT_EQ(names, 1'000'000u);
}

}  // namespace
}  // namespace varnel::syntax
