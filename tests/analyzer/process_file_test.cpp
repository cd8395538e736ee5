// processFile end to end on Go texts: pairing, deferred releases, function literals, merging,
// and the texts that give no scope at all.
#include <gtest/gtest.h>

#include "analyzer/analyzer.h"
#include "platform/platform.h"
#include "scope_format.h"
#include "syntax/parser.h"

namespace varnel::analyzer {
namespace {

using testing::formatResult;

// The parser recurses once per nesting level, so run it where the daemon runs it.
FileScopes analyzeOnLargeStack(std::string_view src, LockFreeTexts lockFree) {
  // Declared outside the lambda because the workspace is destroyed when the lambda returns.
  // Callers read the result after that, so nothing in it may point into the workspace.
  FileScopes result;
  platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
    Workspace workspace;
    result = processFile("a.go", src, workspace, lockFree);
    return 0;
  });
  return result;
}

// The daemon's answer, checked against the answer of a parse that nothing skips.
FileScopes analyze(std::string_view src) {
  FileScopes answered = analyzeOnLargeStack(src, LockFreeTexts::Skipped);
  // formatResult shows the error or the scopes but not the syntax error counts, so the two modes
  // may differ in those counts without failing here. The message is cut to 200 bytes because
  // DeepReceivers passes a text of about 400,000.
  EXPECT_EQ(formatResult(answered), formatResult(analyzeOnLargeStack(src, LockFreeTexts::Parsed)))
      << src.substr(0, 200);
  return answered;
}

struct FileCase {
  const char* name;
  std::string src;
  // Expected formatResult text: "null" means no scope list came back at all, while an empty list
  // would read "[]".
  const char* want;
};

void expectCases(const std::vector<FileCase>& cases) {
  for (const FileCase& c : cases) EXPECT_EQ(formatResult(analyze(c.src)), c.want) << c.name;
}

TEST(ProcessFile, WorkedExample) {
  // The body opens on line 10 and closes on line 20.
  std::string src = "package p\n" + std::string(8, '\n') +
                    "func (s *S) f() {\n"      // 10
                    "\ts.mu.Lock()\n"          // 11
                    "\tdefer s.mu.Unlock()\n"  // 12
                    "\tx := 1\n"               // 13
                    "\tcache.RLock()\n"        // 14
                    "\t_ = x\n"                // 15
                    "\tcache.RUnlock()\n"      // 16
                    "\tother.Unlock()\n"       // 17
                    "\ttmp.Lock()\n"           // 18
                    "\t_ = x\n"                // 19
                    "}\n";                     // 20
  // A deferred release takes effect at function exit, so s.mu ends one line above the closing
  // brace: 20 - 1 = 19. The release of other (17) has no acquisition and tmp (18) has no release,
  // so neither gives a scope. Scopes of one function are ordered by name, which puts cache ahead
  // of s.mu.
  EXPECT_EQ(formatResult(analyze(src)), "cache RLock 14-16; s.mu Lock 11-19 defer");
}

TEST(ProcessFile, Pairing) {
  // getMu() and (*p) both render as an empty name and therefore match. That expected text starts
  // with a blank because formatScopes writes the name and then a space.
  expectCases({
      {"inner pairs first, then merged",
       "package p; func f() {\nmu.Lock()\nmu.Lock()\nmu.Unlock()\nmu.Unlock()\n}", "mu Lock 2-5"},
      {"two locks interleaved",
       "package p; func f() {\na.Lock()\nb.Lock()\na.Unlock()\nb.Unlock()\n}",
       "a Lock 2-4; b Lock 3-5"},
      {"two separate sections",
       "package p; func f() {\nmu.Lock()\n\nmu.Unlock()\n\nmu.Lock()\n\nmu.Unlock()\n}",
       "mu Lock 2-4; mu Lock 6-8"},
      {"sections touching on a line merge",
       "package p; func f() {\nmu.Lock()\n\nmu.Unlock(); mu.Lock()\n\nmu.Unlock()\n}",
       "mu Lock 2-6"},
      {"RLock is not released by Unlock", "package p; func f() {\nmu.RLock()\nmu.Unlock()\n}",
       "null"},
      {"release before its acquisition is dropped",
       "package p; func f() {\ndefer mu.Unlock()\nmu.Lock()\n}", "null"},
      {"release in a deferred literal belongs to the literal",
       "package p; func f() {\nmu.Lock()\ndefer func() { mu.Unlock() }()\n}", "null"},
      {"empty receivers pair with each other",
       "package p; func f() {\ngetMu().Lock()\n(*p).Unlock()\n}", " Lock 2-3"},
      {"the search takes the most recent matching acquisition only",
       "package p; func f() {\na.Lock()\nb.Lock()\na.Lock()\na.Unlock()\nb.Unlock()\n}",
       "a Lock 4-5; b Lock 3-6"},
  });
}

TEST(ProcessFile, DeferredReleases) {
  expectCases({
      {"deferred unlock holds to the line before the closing brace",
       "package p\nfunc f() {\n\tmu.Lock()\n\tdefer mu.Unlock()\n\twork()\n}\n",
       "mu Lock 3-5 defer"},
      {"one-line function ends on its own line",
       "package p\n" + std::string(28, '\n') + "func f() { mu.Lock(); defer mu.Unlock() }",
       "mu Lock 30-30 defer"},
      {"parenthesised defer still releases",
       "package p\nfunc f() {\n\tmu.Lock()\n\tdefer (mu.Unlock())\n\twork()\n}\n",
       "mu Lock 3-5 defer"},
      {"a deferred release in several parentheses still releases",
       "package p\nfunc f() {\n\tmu.Lock()\n\tdefer ( (mu.Unlock()) )\n\twork()\n"
       "\tmu.RLock()\n\tdefer (((mu.RUnlock())))\n}\n",
       "mu Lock 3-7 defer; mu RLock 6-7 defer"},
      {"a parenthesised method value is no release",
       "package p\nfunc f() {\n\tmu.Lock()\n\tdefer ((mu.Unlock))\n}\n", "null"},
      {"a deferred acquisition is pushed at its own line",
       "package p\nfunc f() {\n\tdefer mu.Lock()\n\tmu.Unlock()\n}\n", "mu Lock 3-4"},
  });
}

// A lock call counts when it is a statement of its own, including the init and post slots of if,
// switch and for. Used as a value or started with go it does not, and parentheses around the
// statement also rule it out, unlike after defer.
TEST(ProcessFile, WhichCallsCount) {
  expectCases({
      {"parenthesised call statement is no event",
       "package p; func f() {\n(mu.Lock())\nmu.Unlock()\n}", "null"},
      {"assignment, argument, go and return are no events",
       "package p; func f() error {\nx := mu.Lock()\ng(mu.Lock())\ngo mu.Lock()\n"
       "mu.Unlock()\nreturn mu.Lock()\n}",
       "null"},
      {"init and post clauses and labelled statements count",
       "package p; func f() {\n"
       "\tif mu.Lock(); ready {\n"           // 2
       "\t}\n"                               // 3
       "\tmu.Unlock()\n"                     // 4
       "\tswitch mu.RLock(); x {\n"          // 5
       "\t}\n"                               // 6
       "\tmu.RUnlock()\n"                    // 7
       "\tfor mu.Lock(); ; mu.Unlock() {\n"  // 8
       "\t}\n"                               // 9
       "L:\n"                                // 10
       "\tmu.Lock()\n"                       // 11
       "\tmu.Unlock()\n"                     // 12
       "}\n",
       "mu Lock 2-4; mu Lock 8-8; mu Lock 11-12; mu RLock 5-7"},
      {"a call spread over lines takes the receiver's line",
       "package p\nfunc f() {\n\ts.\n\t\tmu.Lock()\n\ts.mu.\n\t\tUnlock()\n}\n", "s.mu Lock 3-5"},
      {"not lock methods",
       "package p; func f() {\nLock()\nlock.lock()\nmu.LOCK()\nmu.TryLock()\n(mu.Lock)()\n"
       "mu.Lock[T]()\nUnlock()\nmu.TryUnlock()\n}",
       "null"},
  });
}

TEST(ProcessFile, FunctionsAndLiterals) {
  expectCases({
      {"package-level literal comes at its place",
       "package p\n\nfunc a() {\n\tx.Lock()\n\tx.Unlock()\n}\n\nvar b = func() {\n\ty.Lock()\n"
       "\ty.Unlock()\n}\n",
       "x Lock 4-5; y Lock 9-10"},
      {"function before the literals inside it",
       "package p\nfunc f() {\n\tgo func() {\n\t\tb.Lock()\n\t\tb.Unlock()\n\t}()\n"
       "\ta.Lock()\n\ta.Unlock()\n}\n",
       "a Lock 7-8; b Lock 4-5"},
      {"nested literals follow their enclosing function, in text order",
       "package p\nfunc f() {\n\ta.Lock()\n\tgo func() {\n\t\tg(func() {\n\t\t\tc.Lock()\n"
       "\t\t\tc.Unlock()\n\t\t})\n\t\tb.Lock()\n\t\tb.Unlock()\n\t}()\n\ta.Unlock()\n}\n"
       "func h() {\n\td.Lock()\n\td.Unlock()\n}\n",
       "a Lock 3-12; b Lock 9-10; c Lock 6-7; d Lock 15-16"},
      {"literal's deferred release ends before the literal's brace",
       "package p\nfunc f() {\n\tg(func() {\n\t\tmu.Lock()\n\t\tdefer mu.Unlock()\n\t\twork()\n"
       "\t})\n\twork()\n}\n",
       "mu Lock 4-6 defer"},
      {"generic method with a receiver type parameter",
       "package p\nfunc (s *Set[T]) Add(v T) {\n\ts.mu.Lock()\n\tdefer s.mu.Unlock()\n"
       "\ts.m[v] = struct{}{}\n}\n",
       "s.mu Lock 3-5 defer"},
  });
}

TEST(ProcessFile, TextsWithoutScopes) {
  // The last row gives the length 10 explicitly because a string built from the pointer alone
  // would stop at the first NUL byte.
  expectCases({
      {"empty text", "", "null"},
      {"only a package clause", "package p\n", "null"},
      {"only bodiless declarations", "package p\nfunc f()\nfunc (T) M() int\ntype T int\n", "null"},
      {"no package clause", "func f() {\n\tmu.Lock()\n\tmu.Unlock()\n}\n", "null"},
      {"function on the package clause's line",
       "package p func f() {\n\tmu.Lock()\n\tmu.Unlock()\n}\n", "null"},
      {"binary garbage",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       "null"},
  });
}

// A text that names no acquiring method is answered without a parse, so its syntax errors are
// counted only when it is parsed all the same. The name must appear in the code itself for a
// scope, but anywhere (a comment, a string, a longer name) it only costs the parse.
TEST(ProcessFile, TextsThatCannotHoldAScope) {
  // Unlock and RUnlock have a small l and so do not contain "Lock", whereas RLock and TryLock do.
  // Rows run through analyze, which also compares them with the full parse.
  expectCases({
      {"releases only", "package p\nfunc f() {\n\tmu.Unlock()\n\tmu.RUnlock()\n}\n", "null"},
      {"the name in a comment and a string",
       "package p\n// Lock\nfunc f() {\n\tx := \"Lock\"\n\tmu.Unlock()\n}\n", "null"},
      {"a longer name", "package p\nfunc f() {\n\tmu.TryLock()\n\tmu.Unlock()\n}\n", "null"},
      {"RLock holds the mark", "package p\nfunc f() {\n\tmu.RLock()\n\tmu.RUnlock()\n}\n",
       "mu RLock 3-4"},
  });
  const std::string broken = "package p\nfunc f() {\n\tx := := 1\n\tmu.Unlock()\n";
  EXPECT_EQ(analyzeOnLargeStack(broken, LockFreeTexts::Skipped).syntaxErrors, 0u);
  EXPECT_GT(analyzeOnLargeStack(broken, LockFreeTexts::Parsed).syntaxErrors, 0u);
  const std::string brokenWithLock = "package p\nfunc f() {\n\tx := := 1\n\tmu.Lock()\n";
  EXPECT_GT(analyzeOnLargeStack(brokenWithLock, LockFreeTexts::Skipped).syntaxErrors, 0u);
}

// The first syntax error is the one nearest the start of the text, kept only when there is one
// and the text was parsed.
TEST(ProcessFile, FirstSyntaxError) {
  const std::string broken = "package p\nfunc f() {\n\tx := := 1\n\ty := )\n}\n";
  const FileScopes parsed = analyzeOnLargeStack(broken, LockFreeTexts::Parsed);
  ASSERT_TRUE(parsed.firstSyntaxError);
  // Searching for ":= 1" instead of ":=" passes over the valid first operator and finds the
  // second, at byte 27, where an operand should stand.
  EXPECT_EQ(parsed.firstSyntaxError->pos, broken.find(":= 1"));
  EXPECT_STREQ(parsed.firstSyntaxError->message(), "expected operand");
  EXPECT_GE(parsed.syntaxErrors, 2u);
  EXPECT_FALSE(analyzeOnLargeStack(broken, LockFreeTexts::Skipped).firstSyntaxError);
  const std::string clean = "package p\nfunc f() {\n\tmu.Lock()\n}\n";
  EXPECT_FALSE(analyzeOnLargeStack(clean, LockFreeTexts::Parsed).firstSyntaxError);
}

// Pairing follows the order of the text, not the line numbers, so a range may run backwards: Lock
// is on 3, the directive puts the next line at 1, and the scope is 3-1. In the deferred row the
// directive numbers the brace 50, so the end is 50 - 1 = 49.
TEST(ProcessFile, LineDirectives) {
  expectCases({
      {"renumbered downwards: the range is kept as it is",
       "package p\nfunc f() {\n\tmu.Lock()\n//line a.go:1\n\tmu.Unlock()\n}\n", "mu Lock 3-1"},
      {"renumbered upwards inside a general comment",
       "package p\nfunc f() {\n\tmu.Lock() /*line a.go:100*/\n\tmu.Unlock()\n}\n", "mu Lock 3-101"},
      {"deferred end uses the directive's numbering",
       "package p\nfunc f() {\n\tmu.Lock()\n\tdefer mu.Unlock()\n//line b.go:50\n}\n",
       "mu Lock 3-49 defer"},
  });
}

// The same texts in the three numberings: directives applied (the daemon's answer), the text's
// own lines, and lines broken where an editor breaks them (here also at a lone carriage
// return). Pairing and merging happen in the numbering chosen: the two sections of the last
// text touch on one line only as the directive numbers them.
TEST(ProcessFile, LineNumberings) {
  struct Case {
    const char* name;
    std::string src;
    std::vector<syntax::Pos> editorLineStarts;
    const char* directives;
    const char* physical;
    const char* editor;
  };
  const std::string twoSections =
      "package p\nfunc f() {\n\tmu.Lock()\n\tmu.Unlock()\n//line a.go:3\n\tmu.Lock()\n"
      "\tmu.Unlock()\n}\n";
  const std::string loneCr = "package p\nfunc f() {\r\tmu.Lock()\n\tdefer mu.Unlock()\n}\n";
  const Case cases[] = {
      {"a directive renumbers",
       "package p\nfunc f() {\n//line a.go:40\n\tmu.Lock()\n\tmu.Unlock()\n}\n",
       {},
       "mu Lock 40-41",
       "mu Lock 4-5",
       nullptr},
      {"merged only where the directive makes them touch",
       twoSections,
       {},
       "mu Lock 3-4",
       "mu Lock 3-4; mu Lock 6-7",
       nullptr},
      {"a lone carriage return breaks an editor's line",
       loneCr,
       {0, 10, 21, 32, 51},
       "mu Lock 2-3 defer",
       "mu Lock 2-3 defer",
       "mu Lock 3-4 defer"},
  };
  for (const Case& c : cases) {
    const auto analyzeIn = [&](const LineNumbering& numbering) {
      FileScopes result;
      platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
        Workspace workspace;
        result = processFile("a.go", c.src, workspace, LockFreeTexts::Skipped, numbering);
        return 0;
      });
      return formatResult(result);
    };
    EXPECT_EQ(analyzeIn(LineNumbering::directives()), c.directives) << c.name;
    // analyze passes no numbering, so this pins directives() as the default.
    EXPECT_EQ(analyzeIn(LineNumbering::directives()), formatResult(analyze(c.src))) << c.name;
    EXPECT_EQ(analyzeIn(LineNumbering::physical()), c.physical) << c.name;
    if (c.editor) {
      EXPECT_EQ(analyzeIn(LineNumbering::startingAt(c.editorLineStarts)), c.editor) << c.name;
    }
  }
}

TEST(ProcessFile, BrokenTextKeepsWhatParsed) {
  expectCases({
      {"broken statement then a good function",
       "package p\nfunc f() {\n\tx := := 3\n}\n\nfunc g() {\n\tmu.Lock()\n\tmu.Unlock()\n}\n",
       "mu Lock 7-8"},
      {"closing brace missing: the body ends with its last statement",
       "package p\nfunc f() {\n\tmu.Lock()\n\tdefer mu.Unlock()\n\twork()\n", "mu Lock 3-4 defer"},
      {"half-typed statement at the end of the text",
       "package p\nfunc f() {\n\tmu.Lock()\n\tmu.Unlock()\n\tx := ", "mu Lock 3-4"},
  });
}

TEST(ProcessFile, DeepReceivers) {
  // Receiver texts are rendered without recursion, however long the chain: here nearly as long
  // as the parser's nesting limit lets it be (a level per selector).
  std::string chain = "a";
  for (int i = 0; i < 99'990; ++i) chain += ".b";
  std::string src = "package p\nfunc f() {\n\t" + chain + ".Lock()\n\t" + chain + ".Unlock()\n}\n";
  FileScopes result = analyze(src);
  ASSERT_TRUE(result.scopes);
  ASSERT_EQ(result.scopes->size(), 1u);
  EXPECT_EQ((*result.scopes)[0].VarName, chain);

  std::string parens = std::string(50000, '(') + "mu" + std::string(50000, ')');
  src = "package p\nfunc f() {\n\t" + parens + ".Lock()\n\tmu.Unlock()\n}\n";
  EXPECT_EQ(formatResult(analyze(src)), "mu Lock 3-4");
}

}  // namespace
}  // namespace varnel::analyzer
