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
  EXPECT_EQ(document.applyChanges(changes, PositionEncoding::utf16, 5), std::nullopt);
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
    EXPECT_EQ(document.applyChanges(c.changes, PositionEncoding::utf8, 2), c.reason);
    EXPECT_EQ(document.text(), "ab\n");
    EXPECT_EQ(document.version(), 1);
    EXPECT_EQ(document.lines().lineCount(), 2u);
  }
}

TEST(Document, ADocumentCannotGrowPastItsCap) {
  Document document(std::string(kMaxDocumentBytes - 1, 'x'), 1);
  const std::vector<TextChange> fits = {replace({0, 0}, {0, 0}, "y")};
  const std::vector<TextChange> tooMuch = {replace({0, 0}, {0, 0}, "z")};
  EXPECT_EQ(document.applyChanges(fits, PositionEncoding::utf8, 2), std::nullopt);
  EXPECT_EQ(document.applyChanges(tooMuch, PositionEncoding::utf8, 3),
            "the edit would make the document larger than 67108864 bytes");
  EXPECT_EQ(document.text().size(), kMaxDocumentBytes);
}

// Runs on the parser's large stack.
void expectTheAnalysisKeptUntilTheTextChanges() {
  analyzer::Workspace workspace;
  Document document("package p\nfunc f() {\n\tmu.Lock();\r\tmu.Unlock()\n}\n", 1);
  const DocumentAnalysis* first = &document.analysis(workspace);
  EXPECT_EQ(first, &document.analysis(workspace));
  ASSERT_EQ(first->scopes.size(), 1u);
  EXPECT_EQ(first->scopes[0].StartLine, 3);
  EXPECT_EQ(first->scopes[0].EndLine, 4);  // the lone "\r" breaks the line
  const std::vector<TextChange> changes = {replace({2, 0}, {2, 0}, "\n")};
  EXPECT_EQ(document.applyChanges(changes, PositionEncoding::utf16, 2), std::nullopt);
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
