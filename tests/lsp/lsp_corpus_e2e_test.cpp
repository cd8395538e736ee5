// varnel/lockScopes over the Go standard library gives the daemon's scopes, file for file: the
// same objects in the same order (an empty list where the daemon says null). Files with line
// directives are left out (the daemon numbers their lines by the directives, the server by the
// document), and so are files with a lone carriage return (an editor breaks a line there, Go
// does not).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "lsp_client.h"
#include "scope_json/scope_json.h"
#include "syntax/go_corpus.h"

namespace varnel::lsp::testing {
namespace {
namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool hasLineDirective(std::string_view text) {
  return text.find("//line ") != std::string_view::npos ||
         text.find("/*line ") != std::string_view::npos;
}

bool hasLoneCarriageReturn(std::string_view text) {
  for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    if (at + 1 == text.size() || text[at + 1] != '\n') return true;
  }
  return false;
}

TEST(Corpus, LockScopesAreTheDaemonsScopes) {
  const fs::path corpus = VARNEL_GO_CORPUS;
  ASSERT_TRUE(fs::is_directory(corpus))
      << syntax::notInstalled("Go's sources", corpus.string(), syntax::kGoSourcesPackage);
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file() && entry.path().extension() == ".go") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  // Every file to the daemon as one stream of requests, and to the server opened, asked and
  // closed in turn.
  std::string requests;
  LspClient client;
  client.initialize();
  size_t compared = 0;
  size_t withScopes = 0;
  std::vector<std::string> serverScopes;
  for (const fs::path& path : files) {
    const std::string text = readAll(path);
    if (hasLineDirective(text) || hasLoneCarriageReturn(text)) continue;
    requests += "{\"id\":\"" + std::to_string(compared) + "\",\"content\":";
    scope_json::appendJsonString(requests, text);
    requests += "}\n";
    const std::string uri = "file://" + path.string();
    client.open(uri, text);
    const Json result = client.result("varnel/lockScopes", {{"textDocument", {{"uri", uri}}}});
    client.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
    serverScopes.push_back(result["scopes"].dump());
    ++compared;
  }
  const service::testing::Finished daemon = service::testing::runDaemon(requests);
  const std::vector<std::string> answers = service::testing::splitLines(daemon.out);
  ASSERT_EQ(answers.size(), compared);
  for (size_t i = 0; i < compared; ++i) {
    Json daemonScopes = Json::parse(answers[i])["scopes"];
    if (daemonScopes.is_null()) daemonScopes = Json::array();
    if (!daemonScopes.empty()) ++withScopes;
    EXPECT_EQ(serverScopes[i], daemonScopes.dump()) << answers[i].substr(0, 200);
  }
  EXPECT_GT(compared, 5000u);
  EXPECT_GT(withScopes, 150u);
}

}  // namespace
}  // namespace varnel::lsp::testing
