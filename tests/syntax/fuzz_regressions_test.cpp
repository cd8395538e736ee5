// Texts the fuzzer (fuzz/fuzz_go_source) found breaking an invariant of the tree, kept as
// regression tests: each must give a tree whose nodes lie inside the text and inside their
// parent, with siblings in text order.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "syntax/line_table.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace varnel::syntax {
namespace {

struct FuzzFinding {
  const char* what;
  std::string_view src;
};

const FuzzFinding kFindings[] = {
    // An unnamed function whose for header is cut short: the missing nodes once took the
    // position of the next token, past the end of their already closed parents.
    {"for header cut short in a nameless function", "package p\nfunc{for l\n"},
};

TEST(FuzzRegressions, TreesStayWellFormed) {
  for (const FuzzFinding& finding : kFindings) {
    SCOPED_TRACE(finding.what);
    std::string defects;
    platform::runWithLargeStack(kParseStackBytes, [&] {
      LineTable lines(finding.src);
      defects = findTreeFault(parseFile("fuzz.go", finding.src, lines).tree);
      return 0;
    });
    EXPECT_EQ(defects, "");
  }
}

}  // namespace
}  // namespace varnel::syntax
