// The indexed pairing against the search it replaces. Random sequences (seeded, so every run
// checks the same ones) must pair exactly as a search of the pending stack from the top: first
// the index alone, then whole function bodies through analyzeFunctionBody against the
// straightforward analysis built from the public pieces (a pre-order walk, extractLockEvent,
// the search, mergeScopes).
#include "analyzer/lock_pairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/pairing_steps.h"
#include "scope_format.h"
#include "syntax/parser.h"
#include "syntax/walk.h"

namespace varnel::analyzer {
namespace {

using syntax::NodeId;
using syntax::NodeKind;

// ---- the index alone

struct Call {
  std::string_view varName;
  std::string_view lockType;
  bool isLock;
};

// Few receivers and both lock types, so that matches, misses, interleavings and repeated
// receivers all come up often.
std::vector<Call> randomCalls(std::mt19937& random) {
  static constexpr std::array<std::string_view, 6> kReceivers{"a", "b",      "s.mu",
                                                              "",  "m[...]", "s.m"};
  static constexpr std::array<std::string_view, 2> kLockTypes{"Lock", "RLock"};
  std::vector<Call> calls(random() % 40);
  for (Call& call : calls) {
    call.varName = kReceivers[random() % kReceivers.size()];
    call.lockType = kLockTypes[random() % kLockTypes.size()];
    call.isLock = random() % 2 == 0;
  }
  return calls;
}

// For each release, the position (here: the index) of the acquisition it takes, found by
// searching the pending acquisitions from the most recent one down; nothing when unmatched.
std::vector<std::optional<syntax::Pos>> takenBySearch(const std::vector<Call>& calls) {
  std::vector<std::optional<syntax::Pos>> taken;
  std::vector<syntax::Pos> pending;
  for (syntax::Pos pos = 0; pos < calls.size(); ++pos) {
    const Call& call = calls[pos];
    if (call.isLock) {
      pending.push_back(pos);
      continue;
    }
    auto match = std::find_if(pending.rbegin(), pending.rend(), [&](syntax::Pos at) {
      return calls[at].varName == call.varName && calls[at].lockType == call.lockType;
    });
    if (match == pending.rend()) {
      taken.emplace_back();
      continue;
    }
    taken.emplace_back(*match);
    pending.erase(std::next(match).base());
  }
  return taken;
}

TEST(LockPairing, TakesWhatTheSearchFromTheTopTakes) {
  std::mt19937 random(20240613);
  LockPairing pairing;  // one for all sequences, as a request reuses it from body to body
  for (int round = 0; round < 5000; ++round) {
    const std::vector<Call> calls = randomCalls(random);
    // The size hint is only a hint: now and then too small.
    pairing.startBody(round % 5 == 0 ? 1 : calls.size());
    std::vector<std::optional<syntax::Pos>> taken;
    for (syntax::Pos pos = 0; pos < calls.size(); ++pos) {
      const Call& call = calls[pos];
      const uint32_t hash = LockPairing::lockHash(call.varName, call.lockType);
      if (round % 2 == 0) pairing.prefetch(hash);  // a hint only: it changes nothing
      if (call.isLock) {
        pairing.acquire(call.varName, hash, pos);
      } else {
        taken.push_back(pairing.release(call.varName, hash));
      }
    }
    ASSERT_EQ(taken, takenBySearch(calls)) << "round " << round;
    // Now and then free the storage, or keep it, as the request loop does after a text.
    if (round % 97 == 0) pairing.releaseStorageOver(0);
    if (round % 89 == 0) pairing.releaseStorageOver(size_t{1} << 20);
  }
}

// ---- whole bodies

// The straightforward pairing of the body's events (in source order).
std::vector<LockScope> pairBySearch(const std::vector<lockEvent>& events, int64_t endLine) {
  std::vector<LockScope> scopes;
  std::vector<const lockEvent*> pending;
  for (const lockEvent& event : events) {
    if (event.isLock) {
      pending.push_back(&event);
      continue;
    }
    auto match = std::find_if(pending.rbegin(), pending.rend(), [&](const lockEvent* taken) {
      return taken->varName == event.varName && taken->lockType == event.lockType;
    });
    if (match == pending.rend()) continue;
    const int64_t start = (*match)->line;
    scopes.push_back({start, event.isDefer ? std::max(endLine - 1, start) : event.line,
                      event.varName, event.lockType, event.isDefer});
    pending.erase(std::next(match).base());
  }
  return scopes;
}

// analyzeFunctionBody as its contract reads, one step after the other.
std::optional<std::vector<LockScope>> analyzeBySearch(const syntax::LineTable& lines,
                                                      const syntax::Tree& tree, NodeId body,
                                                      syntax::Pos funcEnd) {
  std::vector<lockEvent> events;
  syntax::walk(tree, body, [&](NodeId id) {
    const NodeKind kind = tree.kind(id);
    if (kind == NodeKind::FuncLit) return syntax::Visit::Skip;
    if ((kind == NodeKind::ExprStmt || kind == NodeKind::DeferStmt) && tree.hasChildren(id)) {
      if (auto event =
              extractLockEvent(lines, tree, tree.lastChild(id), kind == NodeKind::DeferStmt)) {
        events.push_back(std::move(*event));
      }
    }
    return syntax::Visit::Descend;
  });
  if (events.empty()) return std::nullopt;
  std::sort(events.begin(), events.end(),
            [](const lockEvent& a, const lockEvent& b) { return a.pos < b.pos; });
  return mergeScopes(pairBySearch(events, lines.line(funcEnd)));
}

// A function body of random lock calls, one statement a line, on receivers that render alike
// in different ways (f() and (*p) both render empty), with deferred releases, calls inside
// literals that belong to the literal, and line directives renumbering lines down and up.
std::string randomFunction(std::mt19937& random) {
  static constexpr std::array<std::string_view, 7> kReceivers{"a",    "b",    "s.mu",  "f()",
                                                              "(*p)", "m[i]", "(s).mu"};
  static constexpr std::array<std::string_view, 4> kMethods{"Lock", "Unlock", "RLock", "RUnlock"};
  std::string text = "package p\nfunc f() {\n";
  const size_t statements = random() % 40;
  for (size_t i = 0; i < statements; ++i) {
    const uint32_t shape = random() % 20;
    if (shape == 0) {
      text += "//line x.go:" + std::to_string(1 + random() % 60) + "\n";
      continue;
    }
    std::string call = std::string(kReceivers[random() % kReceivers.size()]) + "." +
                       std::string(kMethods[random() % kMethods.size()]) + "()";
    if (shape == 1) {
      text += "\tgo func() { " + call + " }()\n";
    } else if (shape < 5) {
      text += "\tdefer " + call + "\n";
    } else {
      text += "\t" + call + "\n";
    }
  }
  return text + "}\n";
}

TEST(AnalyzeFunctionBody, PairsAsTheSearchFromTheTopDoes) {
  std::mt19937 random(20240614);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = randomFunction(random);
    syntax::LineTable lines(text);
    const syntax::ParseResult parsed = syntax::parseFile("a.go", text, lines);
    const syntax::Tree& tree = parsed.tree;
    ASSERT_TRUE(parsed.errors.empty()) << text;
    const NodeId function = tree.lastChild(tree.root());
    const NodeId body = *tree.funcBody(function);
    const syntax::Pos end = tree.node(body).end;
    ASSERT_EQ(testing::formatScopes(analyzeFunctionBody(lines, tree, body, end)),
              testing::formatScopes(analyzeBySearch(lines, tree, body, end)))
        << "round " << round << "\n"
        << text;
  }
}

}  // namespace
}  // namespace varnel::analyzer
