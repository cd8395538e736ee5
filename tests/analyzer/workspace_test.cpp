// processFile on a reused workspace gives, text after text, the answers of processFile on a
// fresh one: nothing of an earlier text (its nodes, lines, line directives, errors, events)
// leaks into a later one, whether the storage was kept or freed in between.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "platform/platform.h"
#include "scope_format.h"
#include "syntax/parser.h"

namespace varnel::analyzer {
namespace {

using testing::formatResult;

std::string readCorpusFile(const char* relative) {
  std::ifstream in(std::string(VARNEL_GO_CORPUS) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A text far larger than the others: many locked functions, with parameter lists of bare
// types (whose Field nodes the parser inserts late) and a line directive half way.
std::string bigText() {
  std::string text = "package big\n\nimport \"sync\"\n\nvar mu sync.Mutex\n";
  for (int i = 0; i < 2000; ++i) {
    if (i == 1000) text += "//line generated.go:1\n";
    text += "\nfunc f" + std::to_string(i) +
            "(m map[string]int, g func(int, string) bool) int {\n\tmu.Lock()\n"
            "\tdefer mu.Unlock()\n\treturn m[\"k\"]\n}\n";
  }
  return text;
}

constexpr const char* kSomeScopes = "some scopes";

struct Step {
  const char* name;
  std::string text;
  const char* want;  // the answer, or kSomeScopes (the big text and the real files)
};

std::vector<Step> conversation() {
  return {
      {"big text first", bigText(), kSomeScopes},
      {"small text after the big one", "package p\nfunc f() {\n\tmu.Lock()\n\tmu.Unlock()\n}\n",
       "mu Lock 3-4"},
      {"real file: sync/once.go", readCorpusFile("sync/once.go"), kSomeScopes},
      {"broken text: unclosed body",
       "package p\nfunc f() {\n\tmu.Lock()\n\tif x {\n\t\tmu.Unlock()\n", "mu Lock 3-5"},
      {"good text after a broken one (no error left to spoil its package clause)",
       "package p\nfunc g() {\n\tmu.Lock()\n\tdefer mu.Unlock()\n\tx()\n}\n", "mu Lock 3-5 defer"},
      {"line directive", "package p\n//line a.go:100\nfunc f() {\nmu.Lock()\nmu.Unlock()\n}\n",
       "mu Lock 101-102"},
      {"no directive after one", "package p\n\nfunc f() {\nmu.Lock()\nmu.Unlock()\n}\n",
       "mu Lock 4-5"},
      {"no package clause", "func f() {\nmu.Lock()\nmu.Unlock()\n}\n", "null"},
      {"scopes nested too deep",
       "package p\nfunc f() {\n\tmu.Lock()\n\tmu.Unlock()\n" + std::string(1'000, '{'), "null"},
      {"good text after an abandoned parse",
       "package p\nfunc f() {\n\ts.mu.RLock()\n\ts.mu.RUnlock()\n}\n", "s.mu RLock 3-4"},
      {"empty text", "", "null"},
      {"real file: net/http/transport.go", readCorpusFile("net/http/transport.go"), kSomeScopes},
  };
}

TEST(Workspace, ReusedAcrossTextsGivesTheAnswersOfFreshProcessing) {
  const std::vector<Step> steps = conversation();
  platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
    Workspace workspace;
    // Twice over: first keeping all storage from text to text, then freeing what is over
    // 64 KiB after each text, as the request loop does after an outsized request.
    for (const bool freeing : {false, true}) {
      for (const Step& step : steps) {
        const std::string fresh = formatResult(processFile("a.go", step.text));
        EXPECT_EQ(formatResult(processFile("a.go", step.text, workspace)), fresh)
            << step.name << (freeing ? " (storage freed in between)" : "");
        if (step.want == kSomeScopes) {
          EXPECT_NE(fresh, "null") << step.name;
        } else {
          EXPECT_EQ(fresh, step.want) << step.name;
        }
        if (freeing) workspace.releaseStorageOver(64 << 10);
      }
    }
    return 0;
  });
}

}  // namespace
}  // namespace varnel::analyzer
