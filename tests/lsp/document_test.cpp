// Edits of a document: applied in order, refused whole, and the analysis kept per version.
#include "lsp/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "syntax/parser.h"

namespace varnel::lsp {
namespace {

TextChange replace(Position start, Position end, std::string_view text) {
  return {Range{start, end}, text};
}

TEST(Document, EditsApplyInOrderEachToTheTextTheOnesBeforeLeft) {
  Document document("ab\ncd\n", 1);
  const std::vector<TextChange> changes = {
      replace({0, 1}, {1, 1}, "X"),  // "aXd\n"
      replace({0, 3}, {0, 3}, "\r\nnew"),
      replace({1, 99}, {2, 0}, ""),  // joins the last line: past its end means its end
      {std::nullopt, "ignored"},
      {std::nullopt, "whole\rtext"},
      replace({1, 0}, {1, 0}, "+"),
  };
  EXPECT_EQ(document.applyChanges(changes, PositionEncoding::Utf16, 5), std::nullopt);
  EXPECT_EQ(document.text(), "whole\r+text");
  EXPECT_EQ(document.version(), 5);
  EXPECT_EQ(document.lines().lineCount(), 2u);
}

TEST(Document, ARefusedEditLeavesTheTextAsItWas) {
  struct Case {
    std::vector<TextChange> changes;
    const char* reason;
  };
  for (const Case& c : std::vector<Case>{
           {{replace({3, 0}, {3, 0}, "x")},
            "the edit range reaches past the end of the document (2 lines)"},
           {{replace({0, 0}, {0, 0}, "\n\n"), replace({5, 0}, {5, 0}, "x")},
            "the edit range reaches past the end of the document (4 lines)"},
           {{replace({0, 2}, {0, 1}, "x")}, "the edit range ends before it starts"},
           {{replace({1, 0}, {0, 9}, "x")}, "the edit range ends before it starts"},
       }) {
    Document document("ab\n", 1);
    EXPECT_EQ(document.applyChanges(c.changes, PositionEncoding::Utf8, 2), c.reason);
    EXPECT_EQ(document.text(), "ab\n");
    EXPECT_EQ(document.version(), 1);
    EXPECT_EQ(document.lines().lineCount(), 2u);
  }
}

TEST(Document, ADocumentCannotGrowPastItsCap) {
  Document document(std::string(kMaxDocumentBytes - 1, 'x'), 1);
  const std::vector<TextChange> fits = {replace({0, 0}, {0, 0}, "y")};
  const std::vector<TextChange> tooMuch = {replace({0, 0}, {0, 0}, "z")};
  EXPECT_EQ(document.applyChanges(fits, PositionEncoding::Utf8, 2), std::nullopt);
  EXPECT_EQ(document.applyChanges(tooMuch, PositionEncoding::Utf8, 3),
            "the edit would make the document larger than 67108864 bytes");
  EXPECT_EQ(document.text().size(), kMaxDocumentBytes);
}

// Runs on the parser's large stack.
void expectTheAnalysisKeptUntilTheTextChanges() {
  AnalysisScratch workspace;
  Document document("package p\nfunc f() {\n\tmu.Lock();\r\tmu.Unlock()\n}\n", 1);
  const DocumentAnalysis* first = &document.analysis(workspace);
  EXPECT_EQ(first, &document.analysis(workspace));
  ASSERT_EQ(first->scopes.size(), 1u);
  EXPECT_EQ(first->scopes[0].StartLine, 3);
  EXPECT_EQ(first->scopes[0].EndLine, 4);  // the lone "\r" breaks the line
  const std::vector<TextChange> changes = {replace({2, 0}, {2, 0}, "\n")};
  EXPECT_EQ(document.applyChanges(changes, PositionEncoding::Utf16, 2), std::nullopt);
  const DocumentAnalysis& second = document.analysis(workspace);
  ASSERT_EQ(second.scopes.size(), 1u);
  EXPECT_EQ(second.scopes[0].StartLine, 4);
  ASSERT_EQ(second.calls.size(), 2u);
  EXPECT_EQ(
      document.text().substr(second.calls[0].start, second.calls[0].end - second.calls[0].start),
      "mu.Lock()");
}

TEST(Document, TheAnalysisIsKeptUntilTheTextChanges) {
  platform::runWithLargeStack(syntax::kParseStackBytes, [] {
    expectTheAnalysisKeptUntilTheTextChanges();
    return 0;
  });
}

}  // namespace
}  // namespace varnel::lsp

namespace varnel::lsp {
namespace {

// "scopes | calls | held regions" of an analysis, for comparing one made after edits with a
// fresh one.
std::string describe(const DocumentAnalysis& analysis) {
  std::string text;
  for (const analyzer::LockScope& scope : analysis.scopes) {
    text += scope.VarName + " " + std::string(scope.LockType) + " " +
            std::to_string(scope.StartLine) + "-" + std::to_string(scope.EndLine) +
            (scope.IsDefer ? " defer; " : "; ");
  }
  text += "|";
  for (const analyzer::ScopeCall& call : analysis.calls) {
    text += ' ';  // appended, not " " + ...: g++ 12's -Wrestrict at -O3
    text += std::to_string(call.scope) + (call.isLock ? "+" : "-") + std::to_string(call.start) +
            ":" + std::to_string(call.end);
  }
  text += " |";
  for (const HeldInDocument& held : analysis.held) {
    const analyzer::HeldRegion& region = held.region;
    text += " " + region.VarName + "@" + std::to_string(region.AcquireLine) + "/" +
            std::to_string(region.acquireStart) + ":" + std::to_string(region.acquireEnd);
    for (const analyzer::LineRange& range : region.held) {
      text += ' ';  // appended piece by piece, as above
      text += std::to_string(range.first);
      text += '-';
      text += std::to_string(range.last);
    }
    for (const analyzer::PathEnd& end : region.ends) {
      text += ' ';
      text += analyzer::pathEndKindName(end.kind);
      text += std::to_string(end.line);
    }
    if (held.leak) text += " leak" + std::to_string(held.leak->returnLine);
    text += ";";
  }
  return text;
}

// Three functions around a top-level literal and comments; the one in the middle has the
// scopes the edits work on.
const std::string kFunctions =
    "package p\n"                                   // 0
    "\n"                                            // 1
    "func a() {\n"                                  // 2
    "\tx.Lock()\n"                                  // 3
    "\tx.Unlock()\n"                                // 4
    "}\n"                                           // 5
    "\n"                                            // 6
    "// b holds mu.\n"                              // 7
    "func b() {\n"                                  // 8
    "\tmu.Lock()\n"                                 // 9
    "\tv := 1\n"                                    // 10
    "\tmu.Unlock()\n"                               // 11
    "\tgo func() { mu.RLock(); mu.RUnlock() }()\n"  // 12
    "}\n"                                           // 13
    "\n"                                            // 14
    "var f = func() { y.Lock(); y.Unlock() }\r\n"   // 15
    "\n"                                            // 16
    "func c() {\n"                                  // 17
    "\tz.Lock()\n"                                  // 18
    "\tdefer z.Unlock()\n"                          // 19
    "}\n";                                          // 20

// Checks, after each edit, that the analysis of the edited document is that of its text
// analyzed afresh.
void expectEditsAnalyzedAsAFreshText(const char* name, std::string text,
                                     const std::vector<std::vector<TextChange>>& edits) {
  AnalysisScratch scratch;
  AnalysisScratch freshScratch;
  Document document(text, 1);
  document.analysis(scratch);
  int64_t version = 1;
  for (const std::vector<TextChange>& changes : edits) {
    ASSERT_EQ(document.applyChanges(changes, PositionEncoding::Utf16, ++version), std::nullopt)
        << name;
    Document fresh(std::string(document.text()), version);
    EXPECT_EQ(describe(document.analysis(scratch)), describe(fresh.analysis(freshScratch)))
        << name << ", edit " << version - 1 << ":\n"
        << document.text();
  }
}

TEST(Document, AnalysesAfterEditsAreThoseOfTheTextAnalyzedAfresh) {
  struct Case {
    const char* name;
    std::vector<std::vector<TextChange>> edits;
  };
  const auto at = [](uint64_t line, uint64_t character) { return Position{line, character}; };
  const std::string longComment = "\t// " + std::string(120, 'w') + "\n";
  for (const Case& c : std::vector<Case>{
           {"lines added inside a function, then removed",
            {{replace(at(10, 0), at(10, 0), "\tw := 2\n\n")}, {replace(at(10, 0), at(12, 0), "")}}},
           {"a release removed and put back",
            {{replace(at(11, 1), at(11, 12), "")}, {replace(at(11, 1), at(11, 1), "mu.Unlock()")}}},
           {"a lock added", {{replace(at(10, 7), at(10, 7), "; n.Lock(); n.Unlock()")}}},
           {"a syntax error, then fixed",
            {{replace(at(10, 3), at(10, 3), ")(")}, {replace(at(10, 3), at(10, 5), "")}}},
           {"several edits in one function before the analysis",
            {{replace(at(9, 1), at(9, 1), "\n"), replace(at(12, 0), at(12, 0), "\tq.Lock()\n"),
              replace(at(3, 0), at(3, 0), "")}}},
           {"a character typed after a call (an error inside the function), then deleted",
            {{replace(at(9, 10), at(9, 10), "x")},
             {replace(at(19, 17), at(19, 17), "x")},
             {replace(at(9, 10), at(9, 11), "")},
             {replace(at(19, 17), at(19, 18), "")}}},
           {"errors inside a function, then a block left open that takes in what follows",
            {{replace(at(12, 1), at(12, 1), "v = = 1; ")},
             {replace(at(12, 1), at(12, 10), "")},
             {replace(at(13, 0), at(13, 0), "\t)\n")},
             {replace(at(13, 0), at(14, 0), "")},
             {replace(at(10, 0), at(10, 0), "\tq.Lock()\n\tdefer q.Unlock()\n")},
             {replace(at(15, 0), at(15, 0), "\tif v {\n")},
             {replace(at(15, 0), at(16, 0), "")},
             {replace(at(22, 0), at(22, 0), "\tfor {\n")}}},
           {"an error in one function, an edit in another, then the error fixed",
            {{replace(at(10, 8), at(10, 8), " +")},
             {replace(at(3, 0), at(3, 0), "\tw.Lock()\n")},
             {replace(at(10, 8), at(10, 10), "")}}},
           {"a string and a raw string left open inside a function",
            {{replace(at(10, 7), at(10, 7), "\"")}, {replace(at(10, 7), at(10, 8), "`")}}},
           {"a character typed after a function's closing brace, then deleted",
            {{replace(at(13, 1), at(13, 1), "x")}, {replace(at(13, 1), at(13, 2), "")}}},
           {"a character typed into the keyword of a function, then deleted",
            {{replace(at(8, 2), at(8, 2), "x")}, {replace(at(8, 2), at(8, 3), "")}}},
           {"a method after a body left open, not at the start of its line",
            {{replace(at(16, 0), at(17, 0), "}; func (r R) c() {\n")},
             {replace(at(13, 0), at(13, 0), "\tif v {\n")},
             {replace(at(11, 0), at(11, 0), "\tdefer mu.RUnlock()\n")}}},
           {"a long line added to one function, then another function edited",
            {{replace(at(10, 0), at(10, 0), longComment)},
             {replace(at(19, 1), at(19, 1), "z.RLock(); ")}}},
           {"the last function's closing brace removed", {{replace(at(20, 0), at(20, 1), "")}}},
           {"a character typed in a composite literal, leaving the rest of the region unparsed",
            {{replace(at(10, 0), at(11, 0), "\tv := T{\n\t\ta: 1,\n\t}\n")},
             {replace(at(11, 7), at(11, 7), "x")},
             {replace(at(11, 7), at(11, 8), "")}}},
           {"the closing brace removed and put back",
            {{replace(at(13, 0), at(13, 1), "")}, {replace(at(13, 0), at(13, 0), "}")}}},
           {"a blank line and a comment between functions",
            {{replace(at(6, 0), at(6, 0), "\n\n")},
             {replace(at(8, 0), at(8, 0), "/* b\nc */ ")},
             {replace(at(7, 0), at(7, 0), "// more\n")}}},
           {"a comment left open between functions",
            {{replace(at(6, 0), at(6, 0), "/* ")}, {replace(at(6, 0), at(6, 3), "")}}},
           {"a function typed between two",
            {{replace(at(6, 0), at(6, 0), "func d() { k.Lock(); k.Unlock() }\n")}}},
           {"the top-level literal edited", {{replace(at(15, 19), at(15, 19), "\n")}}},
           {"a line break that makes a CRLF", {{replace(at(15, 40), at(16, 0), "\r")}}},
           {"inside the last function, then after it",
            {{replace(at(19, 0), at(19, 0), "\tz.Lock()\n")},
             {replace(at(21, 0), at(21, 0), "\n\n")},
             {replace(at(22, 0), at(22, 0), "x")}}},
           {"the whole text replaced",
            {{{std::nullopt, "package p\nfunc g() { m.Lock(); m.Unlock() }\n"}}}},
       }) {
    platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
      expectEditsAnalyzedAsAFreshText(c.name, kFunctions, c.edits);
      return 0;
    });
  }
}

}  // namespace
}  // namespace varnel::lsp
