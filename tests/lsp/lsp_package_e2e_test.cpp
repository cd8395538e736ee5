// The lock checks across a package in the built server: a document's package is the open
// documents and the folder's other .go files on disk, in a temporary folder here. A finding
// that spans two files appears and disappears with an edit, points into the other file, and
// follows the other file's changes on disk (told by the client's watcher, or found at a save);
// a file of the folder that cannot be read is skipped with one log line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lsp_client.h"
#include "temp_folder.h"

namespace varnel::lsp::testing {
namespace {

namespace fs = std::filesystem;

// server.go: Handle holds s.mu while it calls s.flusx, which nothing declares; one character
// (x -> h, at line 13, character 7) makes it s.flush, which flush.go declares and which takes
// s.mu again.
constexpr std::string_view kServer =
    "package p\n"
    "\n"
    "import \"sync\"\n"
    "\n"
    "type Server struct {\n"
    "\tmu sync.Mutex\n"
    "\tn  int\n"
    "}\n"
    "\n"
    "func (s *Server) Handle() {\n"
    "\ts.mu.Lock()\n"
    "\tdefer s.mu.Unlock()\n"
    "\ts.n++\n"
    "\ts.flusx()\n"
    "}\n";

constexpr std::string_view kLockingFlush =
    "package p\n"
    "\n"
    "func (s *Server) flush() {\n"
    "\ts.mu.Lock()\n"
    "\ts.n = 0\n"
    "\ts.mu.Unlock()\n"
    "}\n";

constexpr std::string_view kPlainFlush =
    "package p\n"
    "\n"
    "func (s *Server) flush() {\n"
    "\ts.n = 0\n"
    "}\n";

// A folder of its own, removed at the end (temp_folder.h), for these tests.
class TempFolder : public testing::TempFolder {
 public:
  TempFolder() : testing::TempFolder("varnel-lsp-package-") {}
};

Json document(const std::string& uri) { return {{"textDocument", {{"uri", uri}}}}; }

// Ends the session as a client does; what the server wrote to standard error.
std::string stop(LspClient& client) {
  client.result("shutdown", nullptr);
  client.notify("exit", nullptr);
  const Finished run = client.finish();
  EXPECT_EQ(run.status, 0);
  return run.err;
}

// Replaces the character at (line, character) of `uri` by `text`.
void typeAt(LspClient& client, const std::string& uri, int64_t version, uint64_t line,
            uint64_t character, std::string_view text) {
  const Json range = {{"start", {{"line", line}, {"character", character}}},
                      {"end", {{"line", line}, {"character", character + 1}}}};
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", version}}},
                 {"contentChanges", {{{"range", range}, {"text", text}}}}});
}

// The diagnostics published for `uri` among the notifications so far (a request first, so
// that everything the server sent before it has been read); nothing when none was published.
std::optional<Json> publishedFor(LspClient& client, const std::string& uri) {
  client.result("varnel/lockScopes", document(uri));
  std::optional<Json> last;
  for (const Json& message : client.takeNotifications()) {
    if (message.value("method", "") == "textDocument/publishDiagnostics" &&
        message["params"]["uri"] == uri) {
      last = message["params"]["diagnostics"];
    }
  }
  return last;
}

Json lineRange(uint64_t line, uint64_t from, uint64_t to) {
  return {{"start", {{"line", line}, {"character", from}}},
          {"end", {{"line", line}, {"character", to}}}};
}

// The reentrant call of Handle (server.go line 14) into flush (flush.go line 4).
void expectReentrantCall(const Json& diagnostics, const TempFolder& folder) {
  ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump();
  const Json& diagnostic = diagnostics[0];
  EXPECT_EQ(diagnostic["range"], lineRange(13, 1, 10));
  EXPECT_EQ(diagnostic["severity"], 2);
  EXPECT_EQ(diagnostic["source"], "varnel");
  EXPECT_EQ(diagnostic["code"], "reentrant-call");
  const std::string message = diagnostic["message"];
  EXPECT_NE(message.find("s.mu is held here (taken at line 11)"), std::string::npos) << message;
  EXPECT_NE(message.find("(flush.go:4)"), std::string::npos) << message;
  const Json related = Json::parse(R"([
    {"location":{"range":{"start":{"line":3,"character":1},"end":{"line":3,"character":12}}},
     "message":"taken again here"},
    {"location":{"range":{"start":{"line":10,"character":1},"end":{"line":10,"character":12}}},
     "message":"first taken here"}])");
  Json want = related;
  want[0]["location"]["uri"] = folder.uri("flush.go");
  want[1]["location"]["uri"] = folder.uri("server.go");
  EXPECT_EQ(diagnostic["relatedInformation"], want);
}

// a.go takes A.mu, then B.mu through b.poke; b.go takes B.mu, then A.mu: a lock-order finding
// in each file, each pointing at the other.
constexpr std::string_view kOrderA =
    "package p\n\nimport \"sync\"\n\ntype A struct {\n\tmu sync.Mutex\n\tb  *B\n}\n\n"
    "func (a *A) Run() {\n\ta.mu.Lock()\n\ta.b.poke()\n\ta.mu.Unlock()\n}\n";
constexpr std::string_view kOrderB =
    "package p\n\nimport \"sync\"\n\ntype B struct {\n\tmu sync.Mutex\n\ta  *A\n}\n\n"
    "func (b *B) poke() {\n\tb.mu.Lock()\n\tb.mu.Unlock()\n}\n\n"
    "func (b *B) Back() {\n\tb.mu.Lock()\n\tb.a.mu.Lock()\n\tb.a.mu.Unlock()\n\tb.mu.Unlock()\n}\n";

// The lock-order finding of one file: on `line`, the opposite order at `otherLine` of `other`.
void expectOrder(const std::optional<Json>& diagnostics, uint64_t line, const std::string& other,
                 uint64_t otherLine) {
  ASSERT_TRUE(diagnostics.has_value());
  ASSERT_EQ(diagnostics->size(), 1u) << diagnostics->dump();
  const Json& diagnostic = (*diagnostics)[0];
  EXPECT_EQ(diagnostic["code"], "lock-order");
  EXPECT_EQ(diagnostic["range"]["start"]["line"], line);
  ASSERT_EQ(diagnostic["relatedInformation"].size(), 1u);
  EXPECT_EQ(diagnostic["relatedInformation"][0]["location"]["uri"], other);
  EXPECT_EQ(diagnostic["relatedInformation"][0]["location"]["range"]["start"]["line"], otherLine);
  EXPECT_EQ(diagnostic["relatedInformation"][0]["message"], "the opposite order");
}

// An edit of one open document changes the diagnostics of the other open document of its
// package; closing it puts its file on disk back in its place.
TEST(Package, AnEditChangesTheOtherOpenDocumentsDiagnosticsAndAClosedOneIsItsFileAgain) {
  TempFolder folder;
  folder.write("a.go", kOrderA);
  folder.write("b.go", kOrderB);
  LspClient client;
  client.initialize();
  const std::string a = folder.uri("a.go");
  const std::string b = folder.uri("b.go");
  client.open(a, kOrderA);
  expectOrder(publishedFor(client, a), 11, b, 16);
  client.open(b, kOrderB);
  client.result("varnel/lockScopes", document(b));
  std::vector<Json> published = client.takeNotifications();
  // b.go's finding is new; a.go's is as it was, and not published again.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["params"]["uri"], b);
  std::optional<Json> ofB = published[0]["params"]["diagnostics"];
  expectOrder(ofB, 16, a, 11);

  typeAt(client, a, 2, 11, 8, "x");  // a.b.pokx: nobody's, no order any more
  client.result("varnel/lockScopes", document(a));
  published = client.takeNotifications();
  ASSERT_EQ(published.size(), 2u);
  for (const Json& message : published) EXPECT_EQ(message["params"]["diagnostics"], Json::array());
  EXPECT_EQ(published[0]["params"]["uri"], a);
  EXPECT_EQ(published[1]["params"]["uri"], b);

  // a.go closed unsaved: its file on disk takes b.poke again.
  client.notify("textDocument/didClose", document(a));
  expectOrder(publishedFor(client, b), 16, a, 11);
  EXPECT_EQ(stop(client), "");
}

TEST(Package, AnEditMakesAReentrantCallIntoTheOtherFileAndUndoesIt) {
  TempFolder folder;
  folder.write("server.go", kServer);
  folder.write("flush.go", kLockingFlush);
  LspClient client;
  client.initialize();
  const std::string uri = folder.uri("server.go");
  client.open(uri, kServer);
  EXPECT_FALSE(publishedFor(client, uri).has_value());  // s.flusx is nobody's: nothing to say

  typeAt(client, uri, 2, 13, 7, "h");
  const std::optional<Json> found = publishedFor(client, uri);
  ASSERT_TRUE(found.has_value());
  expectReentrantCall(*found, folder);
  // The hover of the call's line says so, with the callee's acquisition, after the held lock.
  const Json hover = client.result(
      "textDocument/hover", {{"textDocument", {{"uri", uri}}},
                             {"position", {{"line", 13}, {"character", 3}}}});
  const std::string markdown = hover["contents"]["value"];
  EXPECT_TRUE(markdown.starts_with("Locks held on line 14:\n\n- `s.mu` Lock")) << markdown;
  EXPECT_NE(markdown.find("Lock findings on line 14:\n\n- `reentrant-call`: s.mu is held"),
            std::string::npos)
      << markdown;
  EXPECT_NE(markdown.find("taken again here at `flush.go:4`"), std::string::npos) << markdown;
  // Another line's hover keeps its content alone.
  const Json other = client.result(
      "textDocument/hover", {{"textDocument", {{"uri", uri}}},
                             {"position", {{"line", 12}, {"character", 1}}}});
  EXPECT_EQ(other["contents"]["value"].get<std::string>().find("findings"), std::string::npos);

  typeAt(client, uri, 3, 13, 7, "x");
  EXPECT_EQ(publishedFor(client, uri), Json::array());

  // A burst: the finding made and unmade by two edits that arrive together costs one check,
  // of the text they leave, which has nothing new to publish.
  std::string burst;
  for (const auto& [version, typed] : {std::pair{4, "h"}, std::pair{5, "x"}}) {
    const Json range = {{"start", {{"line", 13}, {"character", 7}}},
                        {"end", {{"line", 13}, {"character", 8}}}};
    burst += framed(Json({{"jsonrpc", "2.0"},
                          {"method", "textDocument/didChange"},
                          {"params",
                           {{"textDocument", {{"uri", uri}, {"version", version}}},
                            {"contentChanges", {{{"range", range}, {"text", typed}}}}}}})
                        .dump());
  }
  client.sendRaw(burst);
  EXPECT_FALSE(publishedFor(client, uri).has_value());
  EXPECT_EQ(client.result("varnel/lockScopes", document(uri))["version"], 5);
  // flush.go is no open document: nothing was ever published for it.
  client.notify("textDocument/didClose", document(uri));
  client.request("varnel/lockScopes", document(uri));  // refused: what came before it is read
  for (const Json& message : client.takeNotifications())
    EXPECT_NE(message["params"].value("uri", ""), folder.uri("flush.go")) << message.dump();
  EXPECT_EQ(stop(client), "");
}

TEST(Package, TheWatcherIsRegisteredAndASiblingChangedOnDiskChangesTheDiagnostics) {
  TempFolder folder;
  std::string server(kServer);
  server.replace(server.find("flusx"), 5, "flush");
  folder.write("server.go", server);
  folder.write("flush.go", kPlainFlush);
  const Json watching = {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}};
  const std::string uri = folder.uri("server.go");
  LspClient watched;
  watched.result("initialize", {{"processId", nullptr},
                                {"rootUri", nullptr},
                                {"capabilities", {{"workspace", watching}}}});
  watched.notify("initialized", Json::object());
  watched.request("shutdown-not-yet", Json::object());  // any answer: what came before it
  const std::vector<Json> sent = watched.takeNotifications();
  ASSERT_FALSE(sent.empty());
  const Json& registration = sent[0];
  EXPECT_EQ(registration["method"], "client/registerCapability");
  EXPECT_EQ(registration["params"], Json::parse(R"({"registrations":[{"id":"varnel-go-files",
    "method":"workspace/didChangeWatchedFiles",
    "registerOptions":{"watchers":[{"globPattern":"**/*.go"}]}}]})"));
  watched.send({{"jsonrpc", "2.0"}, {"id", registration["id"]}, {"result", nullptr}});
  watched.open(uri, server);
  EXPECT_FALSE(publishedFor(watched, uri).has_value());

  // flush.go now takes the lock: nothing is read until the watcher says so.
  folder.write("flush.go", kLockingFlush);
  typeAt(watched, uri, 2, 0, 0, "p");  // the same text: only this document is read again
  EXPECT_FALSE(publishedFor(watched, uri).has_value());
  watched.notify("workspace/didChangeWatchedFiles",
                 {{"changes", {{{"uri", folder.uri("flush.go")}, {"type", 2}}}}});
  const std::optional<Json> found = publishedFor(watched, uri);
  ASSERT_TRUE(found.has_value());
  expectReentrantCall(*found, folder);

  // flush.go deleted: s.flush is nobody's again.
  fs::remove(folder.path("flush.go"));
  watched.notify("workspace/didChangeWatchedFiles",
                 {{"changes", {{{"uri", folder.uri("flush.go")}, {"type", 3}}}}});
  EXPECT_EQ(publishedFor(watched, uri), Json::array());
  // Created again.
  folder.write("flush.go", kLockingFlush);
  watched.notify("workspace/didChangeWatchedFiles",
                 {{"changes", {{{"uri", folder.uri("flush.go")}, {"type", 1}}}}});
  ASSERT_TRUE(publishedFor(watched, uri).has_value());
  EXPECT_EQ(stop(watched), "");
}

TEST(Package, WithoutAWatcherTheFolderIsReadAgainAtSave) {
  TempFolder folder;
  std::string server(kServer);
  server.replace(server.find("flusx"), 5, "flush");
  folder.write("server.go", server);
  folder.write("flush.go", kPlainFlush);
  LspClient client;
  client.initialize();
  const std::string uri = folder.uri("server.go");
  client.open(uri, server);
  EXPECT_FALSE(publishedFor(client, uri).has_value());
  std::string locking(kLockingFlush);
  locking += "\n// a longer file, so that its size tells it changed\n";
  folder.write("flush.go", locking);
  client.notify("textDocument/didSave", document(uri));
  const std::optional<Json> found = publishedFor(client, uri);
  ASSERT_TRUE(found.has_value());
  expectReentrantCall(*found, folder);
  EXPECT_EQ(stop(client), "");
}

// A sibling that cannot be read (a link to nothing) is skipped with one log line, however
// often the package is checked; a link to a readable file is read as the file.
TEST(Package, AnUnreadableSiblingIsSkippedOnceAndALinkIsFollowed) {
  TempFolder folder;
  TempFolder elsewhere;
  elsewhere.write("flush.go", kLockingFlush);
  std::string server(kServer);
  server.replace(server.find("flusx"), 5, "flush");
  folder.write("server.go", server);
  fs::create_symlink(elsewhere.path("flush.go"), folder.path("flush.go"));
  fs::create_symlink(folder.path("missing.go"), folder.path("broken.go"));
  LspClient client;
  client.initialize();
  const std::string uri = folder.uri("server.go");
  client.open(uri, server);
  const std::optional<Json> found = publishedFor(client, uri);
  ASSERT_TRUE(found.has_value());
  expectReentrantCall(*found, folder);
  typeAt(client, uri, 2, 0, 0, "p");
  client.notify("textDocument/didSave", document(uri));
  publishedFor(client, uri);
  const std::string err = stop(client);
  if (testingUnderWine()) return;  // wine lists no dangling link: nothing to skip
  const std::string skipped = "varnel-go-lsp: skipped " + folder.path("broken.go");
  EXPECT_EQ(err.find(skipped), 0u) << err;
  EXPECT_EQ(err.find(skipped, 1), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A document that is no file (an unsaved buffer) is a package of its own, and an external test
// package in the folder is a package of its own too.
TEST(Package, AnUntitledDocumentAndAnExternalTestPackageStandAlone) {
  TempFolder folder;
  folder.write("flush.go", kLockingFlush);
  std::string external(kServer);
  external.replace(external.find("package p"), 9, "package p_test");
  external.replace(external.find("flusx"), 5, "flush");
  LspClient client;
  client.initialize();
  client.open("untitled:Untitled-1", external);
  EXPECT_FALSE(publishedFor(client, "untitled:Untitled-1").has_value());
  const std::string uri = folder.uri("server_test.go");
  client.open(uri, external);
  EXPECT_FALSE(publishedFor(client, uri).has_value());
  // As package p, it is flush.go's package.
  typeAt(client, uri, 2, 0, 9, "");
  typeAt(client, uri, 3, 0, 9, "");
  typeAt(client, uri, 4, 0, 9, "");
  typeAt(client, uri, 5, 0, 9, "");
  typeAt(client, uri, 6, 0, 9, "");
  const std::optional<Json> found = publishedFor(client, uri);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0]["code"], "reentrant-call");
  EXPECT_EQ(stop(client), "");
}

}  // namespace
}  // namespace varnel::lsp::testing
