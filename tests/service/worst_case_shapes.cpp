#include "worst_case_shapes.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace varnel::service::testing {
namespace {

// A Go text whose JSON form (as the request carries it) must stay within a budget. The texts
// hold no quotation marks, backslashes or control bytes other than LF, so a LF is the only
// byte that takes two in JSON.
class GoText {
 public:
  explicit GoText(size_t budget) : budget_(budget) { add("package p\n"); }

  static size_t jsonSize(std::string_view piece) {
    return piece.size() + static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
  }
  bool fits(size_t moreJsonBytes) const { return used_ + moreJsonBytes <= budget_; }
  void add(std::string_view piece) {
    text_ += piece;
    used_ += jsonSize(piece);
  }
  int64_t line() const {  // the line the next piece starts on
    return 1 + std::count(text_.begin(), text_.end(), '\n');
  }
  const std::string& text() const { return text_; }

 private:
  size_t budget_;
  size_t used_ = 0;
  std::string text_;
};

constexpr size_t kEnvelope = 128;  // the request's keys and id, and the function's close

struct Scope {
  int64_t start;
  int64_t end;
  std::string varName;
};

WorstCase finish(const char* id, const GoText& go, const std::vector<Scope>& scopes) {
  WorstCase c;
  c.line = std::string(R"({"id":")") + id + R"(","file":"w.go","content":")";
  for (char ch : go.text()) {
    if (ch == '\n') {
      c.line += "\\n";
    } else {
      c.line += ch;
    }
  }
  c.line += "\"}";
  c.answer = std::string(R"({"id":")") + id + R"(","file":"w.go","scopes":)";
  if (scopes.empty()) {
    c.answer += "null";
  } else {
    c.answer += '[';
    for (const Scope& s : scopes) {
      if (c.answer.back() != '[') c.answer += ',';
      c.answer += R"({"startLine":)" + std::to_string(s.start) + R"(,"endLine":)" +
                  std::to_string(s.end) + R"(,"varName":")" + s.varName +
                  R"(","lockType":"Lock","isDefer":false})";
    }
    c.answer += ']';
  }
  c.answer += "}\n";
  return c;
}

// a0.Lock() ... aN.Lock(), then b0.Unlock() ... bN.Unlock() matching none, then a0.Unlock():
// every release a miss against the whole pending stack, the last one reaching its bottom.
WorstCase pendingLocksUnmatchedReleases(size_t bytes) {
  GoText go(bytes - kEnvelope);
  go.add("func f() {\n");
  const int64_t first = go.line();
  size_t n = 0;
  for (size_t used = 0;; ++n) {
    const std::string i = std::to_string(n);
    used += GoText::jsonSize("a" + i + ".Lock()\nb" + i + ".Unlock()\n");
    if (!go.fits(used + 20)) break;
  }
  // Added piece by piece: "a" + std::to_string(i) makes g++ 12 at -O3 warn (-Wrestrict) about
  // a copy inside std::string that cannot overlap.
  const auto addCall = [&](std::string_view receiver, size_t i, std::string_view call) {
    go.add(receiver);
    go.add(std::to_string(i));
    go.add(call);
  };
  for (size_t i = 0; i < n; ++i) addCall("a", i, ".Lock()\n");
  for (size_t i = 0; i < n; ++i) addCall("b", i, ".Unlock()\n");
  const int64_t last = go.line();
  go.add("a0.Unlock()\n}\n");
  return finish("pending", go, {{first, last, "a0"}});
}

// One receiver locked and unlocked on every line: as many scopes as lines, all touching, merged
// into one.
WorstCase manyScopesOfOneReceiver(size_t bytes) {
  GoText go(bytes - kEnvelope);
  go.add("func f() {\n");
  const int64_t first = go.line();
  go.add("mu.Lock()\n");
  while (go.fits(40)) go.add("mu.Unlock(); mu.Lock()\n");
  const int64_t last = go.line();
  go.add("mu.Unlock()\n}\n");
  return finish("merge", go, {{first, last, "mu"}});
}

// Receivers that differ only after a long common prefix, all locked, then released in the
// order they were taken: every comparison of two names reads the prefix.
WorstCase receiversSharingALongPrefix(size_t bytes) {
  GoText go(bytes - kEnvelope);
  go.add("func f() {\n");
  const std::string prefix(256, 'p');
  std::vector<std::string> names;
  for (size_t used = 0;;) {
    std::string name = prefix + std::to_string(names.size());
    used += GoText::jsonSize(name + ".Lock()\n" + name + ".Unlock()\n");
    if (!go.fits(used + 20)) break;
    names.push_back(std::move(name));
  }
  const int64_t first = go.line();
  for (const std::string& name : names) go.add(name + ".Lock()\n");
  for (const std::string& name : names) go.add(name + ".Unlock()\n");
  go.add("}\n");
  std::vector<Scope> scopes;
  const auto n = static_cast<int64_t>(names.size());
  for (int64_t i = 0; i < n; ++i) scopes.push_back({first + i, first + n + i, names[i]});
  std::sort(scopes.begin(), scopes.end(),
            [](const Scope& a, const Scope& b) { return a.varName < b.varName; });
  return finish("prefix", go, scopes);
}

// A receiver two hundred selectors and indexes deep, locked and unlocked on every line: each
// call renders the whole chain, and the scopes to merge all carry it.
WorstCase deepReceiverChains(size_t bytes) {
  GoText go(bytes - kEnvelope);
  std::string chain = "s";
  std::string rendered = "s";
  for (int i = 0; i < 200; ++i) {
    chain += ".f[0]";
    rendered += ".f[...]";
  }
  go.add("func f() {\n");
  const int64_t first = go.line();
  go.add(chain + ".Lock()\n");
  const std::string both = chain + ".Unlock(); " + chain + ".Lock()\n";
  while (go.fits(GoText::jsonSize(both) + chain.size() + 20)) go.add(both);
  const int64_t last = go.line();
  go.add(chain + ".Unlock()\n}\n");
  return finish("chains", go, {{first, last, rendered}});
}

// Broken statements that make the parser skip a long line each, then broken declarations that
// make it skip to the next one, around locks that must still pair.
WorstCase recoverySkippingFar(size_t bytes) {
  GoText go(bytes - kEnvelope);
  std::string brokenStatement = "x y";
  std::string brokenDeclaration = "=";
  for (int i = 0; i < 200; ++i) {
    brokenStatement += " z";
    brokenDeclaration += " =";
  }
  brokenStatement += '\n';
  brokenDeclaration += '\n';
  const size_t half = (bytes - kEnvelope) / 2;
  go.add("func f() {\n");
  const int64_t first = go.line();
  go.add("mu.Lock()\n");
  for (size_t used = 0; used < half; used += GoText::jsonSize(brokenStatement)) {
    go.add(brokenStatement);
  }
  const int64_t last = go.line();
  go.add("mu.Unlock()\n}\n");
  while (go.fits(GoText::jsonSize(brokenDeclaration) + 60)) go.add(brokenDeclaration);
  const int64_t g = go.line();
  go.add("func g() { mu.Lock(); mu.Unlock() }\n");
  return finish("recovery", go, {{first, last, "mu"}, {g, g, "mu"}});
}

// A line directive before every locked line, in both comment forms: each scope's lines come
// from the directive table.
WorstCase manyLineDirectives(size_t bytes) {
  GoText go(bytes - kEnvelope);
  go.add("func f() {\n");
  std::vector<Scope> scopes;
  for (int64_t line = 1'000'000;; line += 2) {
    const std::string number = std::to_string(line);
    const std::string piece = scopes.size() % 2 == 0
                                  ? "//line w.go:" + number + "\nm.Lock(); m.Unlock()\n"
                                  : "/*line w.go:" + number + "*/m.Lock(); m.Unlock()\n";
    if (!go.fits(GoText::jsonSize(piece) + 20)) break;
    go.add(piece);
    scopes.push_back({line, line, "m"});
  }
  go.add("}\n");
  return finish("directives", go, scopes);
}

// Statements opening a line with "func (" and a long parameter list: whether a method
// declaration follows is looked ahead for at each of them.
WorstCase methodLookaheads(size_t bytes) {
  GoText go(bytes - kEnvelope);
  std::string literal = "func (a";
  for (int i = 0; i < 200; ++i) literal += ", a";
  literal += " int) {}()\n";
  go.add("func f() {\n");
  const int64_t first = go.line();
  go.add("mu.Lock()\n");
  while (go.fits(GoText::jsonSize(literal) + 40)) go.add(literal);
  const int64_t last = go.line();
  go.add("mu.Unlock()\n}\n");
  return finish("lookahead", go, {{first, last, "mu"}});
}

// Type parameter lists "[P *func() {...}, Q any]", each read first as an array length and then
// as a constraint, nested 900 deep through the function literals, around a long locked body.
WorstCase nestedTypeParameterLists(size_t bytes) {
  constexpr int kDepth = 900;
  GoText go(bytes - kEnvelope);
  for (int i = 0; i < kDepth; ++i) go.add("type A[P *func() {\n");
  const int64_t first = go.line();
  go.add("mu.Lock()\n");
  const std::string closing = "}, Q any] int\n";
  while (go.fits(kDepth * GoText::jsonSize(closing) + 40)) go.add("x\n");
  const int64_t last = go.line();
  go.add("mu.Unlock()\n");
  for (int i = 0; i < kDepth; ++i) go.add(closing);
  return finish("typeparams", go, {{first, last, "mu"}});
}

// The costliest shapes of a search over short pieces repeated in every context
// (bench/e2e/shape-search): declaration groups and type switch clauses full of syntax errors,
// each piece missing a name, a type or an operand, around locks that must still pair.
WorstCase syntaxErrorsInGroupsAndClauses(size_t bytes) {
  GoText go(bytes - kEnvelope);
  const int64_t first = go.line();
  go.add("func f() { mu.Lock(); mu.Unlock() }\n");
  const struct {
    const char* open;
    const char* piece;
    const char* close;
  } groups[] = {
      {"const(\n", "[;", "\n)\n"},
      {"type(\n", ";", "\n)\n"},
      {"func g() { switch x.(type) { case ", "[;", "\n}}\n"},
  };
  const size_t share = (bytes - kEnvelope) / std::size(groups);
  for (const auto& group : groups) {
    go.add(group.open);
    const size_t pieceBytes = std::string_view(group.piece).size();
    for (size_t used = 0; used + 40 < share && go.fits(100); used += pieceBytes) {
      go.add(group.piece);
    }
    go.add(group.close);
  }
  const int64_t last = go.line();
  go.add("func h() { mu.Lock(); mu.Unlock() }\n");
  return finish("errors", go, {{first, first, "mu"}, {last, last, "mu"}});
}

}  // namespace

const std::vector<WorstCaseShape>& worstCaseShapes() {
  static const std::vector<WorstCaseShape> shapes{
      {"PendingLocksUnmatchedReleases", pendingLocksUnmatchedReleases},
      {"ManyScopesOfOneReceiver", manyScopesOfOneReceiver},
      {"ReceiversSharingALongPrefix", receiversSharingALongPrefix},
      {"DeepReceiverChains", deepReceiverChains},
      {"RecoverySkippingFar", recoverySkippingFar},
      {"ManyLineDirectives", manyLineDirectives},
      {"MethodLookaheads", methodLookaheads},
      {"NestedTypeParameterLists", nestedTypeParameterLists},
      {"SyntaxErrorsInGroupsAndClauses", syntaxErrorsInGroupsAndClauses},
  };
  return shapes;
}

}  // namespace varnel::service::testing
