// The parser over Go's own standard library: every file outside testdata folders parses without
// an error, every file (testdata included) parses without a crash, and every tree is well
// formed: nodes inside the text, children inside their parents, subtree sizes that add up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "go_corpus.h"
#include "platform/platform.h"
#include "syntax/parser.h"

namespace varnel::syntax {
namespace {

struct SourceFile {
  std::string path;
  bool testdata = false;
  std::string text;
};

std::vector<SourceFile> loadCorpus() {
  std::vector<SourceFile> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(VARNEL_GO_CORPUS, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".go") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A folder named testdata anywhere below the root, whatever the path separator.
    const std::filesystem::path relative = it->path().lexically_relative(VARNEL_GO_CORPUS);
    const bool testdata = std::find(relative.begin(), relative.end(), "testdata") != relative.end();
    files.push_back({it->path().string(), testdata, text.str()});
  }
  return files;
}

TEST(CorpusTest, StandardLibraryParses) {
  std::vector<SourceFile> files = loadCorpus();
  if (files.empty()) FAIL() << notInstalled("Go sources", VARNEL_GO_CORPUS, kGoSourcesPackage);
  size_t failures = 0;
  platform::runWithLargeStack(kParseStackBytes, [&] {
    for (const SourceFile& file : files) {
      LineTable lines(file.text);
      ParseResult result = parseFile(file.path, file.text, lines);
      std::string shape = findTreeFault(result.tree);
      if (!shape.empty()) {
        ADD_FAILURE() << file.path << ": " << shape;
        ++failures;
      }
      if (!file.testdata && !result.errors.empty() && ++failures <= 20) {
        std::string first;
        for (size_t i = 0; i < result.errors.kept().size() && i < 3; ++i) {
          const SyntaxError& error = result.errors.kept()[i];
          first += "\n  " + file.path + ":" + std::to_string(lines.physicalLine(error.pos)) + ": " +
                   error.message();
        }
        ADD_FAILURE() << result.errors.count() << " syntax errors" << first;
      }
    }
    return 0;
  });
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(files.size(), 1000u);
}

// The whole analysis over the same files: every one is answered without an error, with an
// absent or non-empty list of well-formed scopes; the library holds hundreds of lock scopes.
// Most files name no lock method and are answered without a parse: each answer is the same as
// a parse of every file gives.
TEST(CorpusTest, StandardLibraryAnalyses) {
  std::vector<SourceFile> files = loadCorpus();
  if (files.empty()) FAIL() << notInstalled("Go sources", VARNEL_GO_CORPUS, kGoSourcesPackage);
  size_t scopes = 0;
  platform::runWithLargeStack(kParseStackBytes, [&] {
    analyzer::Workspace workspace;
    for (const SourceFile& file : files) {
      analyzer::FileScopes result = analyzer::processFile(file.path, file.text);
      const analyzer::FileScopes parsed =
          analyzer::processFile(file.path, file.text, workspace, analyzer::LockFreeTexts::Parsed);
      EXPECT_EQ(result.scopes, parsed.scopes) << file.path;
      EXPECT_FALSE(result.error) << file.path;
      if (!result.scopes) continue;
      EXPECT_FALSE(result.scopes->empty()) << file.path;
      bool directives = file.text.find("line ") != std::string::npos;
      for (const analyzer::LockScope& scope : *result.scopes) {
        EXPECT_TRUE(scope.LockType == "Lock" || scope.LockType == "RLock") << file.path;
        EXPECT_GE(scope.StartLine, 1) << file.path;
        if (!directives) {
          EXPECT_LE(scope.StartLine, scope.EndLine) << file.path;
        }
      }
      scopes += result.scopes->size();
    }
    return 0;
  });
  EXPECT_GT(scopes, 500u);
}

}  // namespace
}  // namespace varnel::syntax
