// Recognition of single calls and the receiver texts they give.
#include <gtest/gtest.h>

#include "analyzer/analyzer.h"
#include "analyzer/pairing_steps.h"
#include "syntax/parser.h"
#include "syntax/walk.h"

namespace varnel::analyzer {
namespace {

using syntax::NodeId;
using syntax::NodeKind;

// Parses `stmt` as the only statement of a function and describes what extractLockEvent makes
// of its call: "varName|Lock|take", "varName|RLock|release", or "none".
std::string recognize(const std::string& stmt) {
  std::string src = "package p\nfunc f() {\n" + stmt + "\n}\n";
  syntax::LineTable lines(src);
  syntax::ParseResult parsed = syntax::parseFile("a.go", src, lines);
  const syntax::Tree& tree = parsed.tree;
  std::optional<NodeId> call;
  syntax::walk(tree, tree.root(), [&](NodeId id) {
    // The walk goes on after a match, so the test on call keeps the first statement found. The
    // call expression is the last child of its statement.
    if (!call && tree.kind(id) == NodeKind::ExprStmt && tree.hasChildren(id) &&
        tree.kind(tree.lastChild(id)) == NodeKind::CallExpr) {
      call = tree.lastChild(id);
    }
    return syntax::Visit::Descend;
  });
  // This differs from "none" on purpose: a row that does not parse to a call statement then fails
  // instead of passing as an unrecognized call.
  if (!call) return "no call statement";
  auto event = extractLockEvent(lines, tree, *call, false);
  if (!event) return "none";
  // These are EXPECT checks because the fatal ASSERT forms need a function returning void.
  EXPECT_EQ(event->line, 3) << stmt;
  EXPECT_EQ(event->pos, tree.node(*call).start) << stmt;
  // A release carries the type of the acquisition it answers, so RUnlock gives "RLock|release" and
  // the two can be paired by equal type.
  return event->varName + "|" + std::string(event->lockType) + "|" +
         (event->isLock ? "take" : "release");
}

// The method name must match exactly, case included, and be selected directly on a receiver.
// Arguments make no difference, but parentheses around the selector or type arguments after it
// give no event.
TEST(ExtractLockEvent, MethodNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"s.mu.Lock()", "s.mu|Lock|take"},
      {"s.mu.Unlock()", "s.mu|Lock|release"},
      {"s.mu.RLock()", "s.mu|RLock|take"},
      {"s.mu.RUnlock()", "s.mu|RLock|release"},
      {"mu.Lock(ctx)", "mu|Lock|take"},
      {"mu.Lock(a, b...)", "mu|Lock|take"},
      {"Lock()", "none"},
      {"lock.lock()", "none"},
      {"mu.LOCK()", "none"},
      {"mu.TryLock()", "none"},
      {"mu.Lockx()", "none"},
      {"(mu.Lock)()", "none"},
      {"mu.Lock[T]()", "none"},
      {"mu.Lock[T, U]()", "none"},
  };
  for (const auto& [stmt, want] : cases) EXPECT_EQ(recognize(stmt), want) << stmt;
}

TEST(ExtractLockEvent, ReceiverTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"mu.Lock()", "mu"},
      {"(s.mu).Lock()", "s.mu"},
      {"((s).mu).Lock()", "s.mu"},
      {"locks[i].Lock()", "locks[...]"},
      {"m[a][b].Lock()", "m[...][...]"},
      {"cfg.shards[k].mu.Lock()", "cfg.shards[...].mu"},
      {"shards[hash(k)%n].mu.Lock()", "shards[...].mu"},
      {"p.get().mu.Lock()", ".mu"},
      {"getMu().Lock()", ""},
      {"(*p).Lock()", ""},
      {"(*p).mu.Lock()", ".mu"},
      {"p.mu.Lock()", "p.mu"},
      {"pkg.Lock()", "pkg"},
      {"T.Lock(v)", "T"},
      {"pkg.T.Lock(v)", "pkg.T"},
      {"G[int].Lock(v)", "G[...]"},
      {"G[int, string].Lock(v)", ""},
      {"(*T).Lock(p)", ""},
      {"s[1:2].Lock()", ""},
      {"x.(T).Lock()", ""},
      {"T{}.mu.Lock()", ".mu"},
      {"müx.Lock()", "müx"},
      {"日本.mu.Lock()", "日本.mu"},
  };
  for (const auto& [stmt, want] : cases) {
    // Every row calls Lock, so only the receiver part varies.
    EXPECT_EQ(recognize(stmt), std::string(want) + "|Lock|take") << stmt;
  }
}

TEST(ExtractLockEvent, RecvStringOfNonReceivers) {
  // recvString on an expression that is not a receiver at all renders empty.
  std::string src = "package p\nvar x = 1 + 2\n";
  syntax::LineTable lines(src);
  syntax::ParseResult parsed = syntax::parseFile("a.go", src, lines);
  const syntax::Tree& tree = parsed.tree;
  // Records that the walk met the binary expression; otherwise the check inside the callback could
  // be skipped unnoticed.
  bool sawBinary = false;
  syntax::walk(tree, tree.root(), [&](NodeId id) {
    if (tree.kind(id) == NodeKind::BinaryExpr) {
      sawBinary = true;
      EXPECT_EQ(recvString(tree, id), "");
    }
    return syntax::Visit::Descend;
  });
  EXPECT_TRUE(sawBinary);
}

}  // namespace
}  // namespace varnel::analyzer
