// Resource bounds of the built daemon, over real pipes: both sides of every nesting limit the
// parser chose, requests of about 10 MiB made of one token kind or of the densest Go, and a
// request of close to a million tiny functions. Each must be answered, with the daemon's peak
// resident memory within the service's bound. Time is not asserted: the helper's timeout only
// guards against a hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "daemon_process.h"
#include "worst_case_shapes.h"

namespace varnel::service::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr size_t kLineLimit = 10'485'760;  // a request line must be shorter
constexpr long kPeakRssBoundKiB = 160 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // shadow memory and the allocator's quarantine count too
#else
constexpr bool kSanitized = false;
#endif

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The memory bound holds for the daemon as shipped; a sanitized build, or another command
// (VARNEL_DAEMON: for example the Windows build under wine, whose wrapper is what we reap),
// is only checked for having been reaped.
void expectPeakRssWithinBound(const Finished& run) {
  ASSERT_GT(run.peakRssKiB, 0);
  const char* custom = std::getenv("VARNEL_DAEMON");
  if (kSanitized || (custom != nullptr && *custom != '\0')) return;
  EXPECT_LT(run.peakRssKiB, kPeakRssBoundKiB);
}

std::string request(std::string_view id, std::string_view jsonContent) {
  return R"({"id":")" + std::string(id) + R"(","file":"n.go","content":")" +
         std::string(jsonContent) + "\"}\n";
}

const std::string kLocked =
    R"(,"scopes":[{"startLine":3,"endLine":5,"varName":"mu","lockType":"Lock","isDefer":false}]})"
    "\n";
const std::string kNoScopes = R"(,"scopes":null})"
                              "\n";

// A function that locks mu on line 3 and unlocks it on line 5, with `nested` on line 4: a
// scope 3-5 while the parser accepts the nesting, no scope once it gives the empty file.
std::string lockedAround(const std::string& nested) {
  return R"(package p\nfunc f() {\n\tmu.Lock()\n\t)" + nested + R"(\n\tmu.Unlock()\n}\n)";
}

struct NestingCase {
  const char* name;
  size_t deepest;  // the deepest accepted; one more is past the limit
  std::string (*content)(size_t depth);
};

// The limits where go/parser (Go 1.19) draws them. Syntactic nesting: 100,000 levels, one per
// parenthesis or unary operator, one for the statement holding the expression and two for the
// innermost operand (a type at package level: one per pointer and one for the type name).
// Scopes: 1,000 levels, the file and the function body taking one each, a block or function
// literal one, an if statement two (itself and its block).
const NestingCase kNestingCases[] = {
    {"parentheses", 99'997,
     [](size_t n) { return lockedAround("x = " + repeat("(", n) + "1" + repeat(")", n)); }},
    {"unary minus", 99'997, [](size_t n) { return lockedAround("x = " + repeat("- ", n) + "1"); }},
    {"pointer types", 99'999,
     [](size_t n) { return lockedAround("") + "var v " + repeat("*", n) + "int"; }},
    {"blocks", 998, [](size_t n) { return lockedAround(repeat("{", n) + repeat("}", n)); }},
    {"function literals", 998,
     [](size_t n) { return lockedAround(repeat("func(){", n) + repeat("}()", n)); }},
    {"if statements", 499,
     [](size_t n) { return lockedAround(repeat("if c {", n) + repeat("}", n)); }},
};

TEST(ResourceBounds, EachNestingLimitAcceptsItsDeepestAndRejectsOneMore) {
  for (const NestingCase& c : kNestingCases) {
    SCOPED_TRACE(c.name);
    const Finished run = runDaemon(request("deepest", c.content(c.deepest)) +
                                   request("deeper", c.content(c.deepest + 1)));
    EXPECT_EQ(splitLines(run.out), (Lines{R"({"id":"deepest","file":"n.go")" + kLocked,
                                          R"({"id":"deeper","file":"n.go")" + kNoScopes}));
    EXPECT_EQ(run.status, 0);
  }
}

// The JSON text of `token` and the number of copies that fill a request line up to just under
// the limit, after a package clause; a short request follows to show the daemon carries on.
// The comment names a lock method, so that the daemon parses the text rather than answering at
// once that it cannot hold a scope.
TEST(ResourceBounds, TenMebibytesOfOneTokenKindAreAnswered) {
  for (const std::string_view token : {"(", "{", "-", R"(\")", "/*"}) {
    SCOPED_TRACE(std::string(token));
    const std::string head = R"({"id":"big","file":"big.go","content":"package p // Lock\n)";
    const std::string tail = "\"}";
    const size_t copies = (kLineLimit - 1 - head.size() - tail.size()) / token.size();
    const std::string big = head + repeat(token, copies) + tail;
    ASSERT_LT(big.size(), kLineLimit);
    ASSERT_GT(big.size(), kLineLimit - 3);
    const Finished run = runDaemon(big + "\n" + request("after", lockedAround("")));
    EXPECT_EQ(splitLines(run.out), (Lines{R"({"id":"big","file":"big.go")" + kNoScopes,
                                          R"({"id":"after","file":"n.go")" + kLocked}));
    EXPECT_EQ(run.status, 0);
    expectPeakRssWithinBound(run);
  }
}

// The densest Go a request can carry, about one syntax node per byte, with a locking function
// after it to show that the parse reached the end. Parameters that turn out to be types (the
// first two rows) get their Fields once the list is read, after the rest of the list. The last
// rows are the costliest texts full of syntax errors that bench/e2e/shape-search found: what
// is missing has no node, so they need no more than well-formed ones.
TEST(ResourceBounds, TenMebibytesOfDenseGoAreAnsweredWithinTheBound) {
  struct Shape {
    const char* prefix;
    std::string_view piece;
    const char* suffix;
  };
  const Shape shapes[] = {
      {"func f(", "a,", ")"},
      {"func f(", "a,", "[]int){}"},
      {"func f(){", ";", "}"},
      {"func f(){", "a;", "}"},
      {"func f(){", "-a;", "}"},
      {"func f(){", "a.b;", "}"},
      {"func f(){", "a[0];", "}"},
      {"func f(){", "f();", "}"},
      {"", "func f()int;", ""},
      {"var x = T{", "a:1,", "}"},
      {"const(", "[;", ")"},
      {"type(", ";", ")"},
      {"var(", "(;", ")"},
      {"import(", "a;", ")"},
      {"func f()(", "*,", ")"},
      {"func f(){ g(", "a[;", ")}"},
      {"func f(){ switch x.(type) { case ", "[;", "}}"},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::string(shape.prefix) + std::string(shape.piece) + shape.suffix);
    const std::string head = R"(package p // Lock\n)" + std::string(shape.prefix);
    // Lines 3 to 5, as in lockedAround.
    const std::string tail =
        shape.suffix + std::string(R"(\nfunc g() { mu.Lock()\n\nmu.Unlock() }\n)");
    const size_t fixed = request("dense", head + tail).size();
    const size_t copies = (kLineLimit - fixed) / shape.piece.size();
    const std::string line = request("dense", head + repeat(shape.piece, copies) + tail);
    ASSERT_LT(line.size(), kLineLimit + 1);  // the line break is not part of the line
    ASSERT_GT(line.size(), kLineLimit - 16);
    const Finished run = runDaemon(line);
    EXPECT_EQ(run.out, R"({"id":"dense","file":"n.go")" + kLocked);
    EXPECT_EQ(run.status, 0);
    expectPeakRssWithinBound(run);
  }
}

// One million `func f(){}` do not fit one request line: with a one-byte separator they take
// 11,000,000 bytes against the 10,485,760 limit. 950,000 functions separated by semicolons do
// (10,450,000 bytes), every 1,000th of them locking and unlocking its own mutex: each of those
// is one scope, so 950 scopes show that the parser reached every function to the end.
TEST(ResourceBounds, NineHundredFiftyThousandTinyFunctionsAreAnswered) {
  constexpr size_t kFunctions = 950'000;
  constexpr size_t kLockingEvery = 1'000;
  std::string content = R"(package p\n)";
  content.reserve(kLineLimit);
  for (size_t i = 1; i <= kFunctions; ++i) {
    content += i % kLockingEvery == 0 ? "func f(){m.Lock();m.Unlock()};" : "func f(){};";
  }
  const std::string line = request("tiny", content);
  ASSERT_LT(line.size(), kLineLimit);

  const Finished run = runDaemon(line);
  const std::string scope =
      R"({"startLine":2,"endLine":2,"varName":"m","lockType":"Lock","isDefer":false})";
  std::string expected = R"({"id":"tiny","file":"n.go","scopes":[)";
  for (size_t i = 0; i < kFunctions / kLockingEvery; ++i) expected += (i == 0 ? "" : ",") + scope;
  expected += "]}\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_NE(run.err.find("Successfully processed file. Found 950 scopes.\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.status, 0);
  expectPeakRssWithinBound(run);
}

// Each request is built to make one stage as costly as a text can make it (see
// worst_case_shapes.cpp) and fills a line to just under the limit; its answer must be exact.
class WorstCaseTest : public ::testing::TestWithParam<WorstCaseShape> {};

TEST_P(WorstCaseTest, JustUnderTheLineLimitIsAnsweredExactly) {
  const WorstCase c = GetParam().build(kLineLimit - 1);
  ASSERT_LT(c.line.size(), kLineLimit);
  ASSERT_GT(c.line.size(), kLineLimit - 4096);
  const Finished run = runDaemon(c.line + "\n");
  EXPECT_EQ(run.out, c.answer);
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WorstCaseTest, ::testing::ValuesIn(worstCaseShapes()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel::service::testing
