// The built language server over real pipes: its lifecycle and exit statuses, both kinds of
// document sync, both position encodings, every feature, and every kind of bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp_client.h"

namespace varnel::lsp::testing {
namespace {

constexpr std::string_view kUri = "file:///work/a.go";

// Two scopes: s.mu Lock on lines 4-6, c.mu RLock on lines 7-9, released by a deferred call.
constexpr std::string_view kLocked =
    "package p\n"
    "\n"
    "func (s *S) f() {\n"
    "\ts.mu.Lock()\n"
    "\tx := 1\n"
    "\ts.mu.Unlock()\n"
    "\tc.mu.RLock()\n"
    "\tdefer c.mu.RUnlock()\n"
    "\t_ = x\n"
    "}\n";

const Json kLockedScopes = Json::parse(R"([
  {"startLine":7,"endLine":9,"varName":"c.mu","lockType":"RLock","isDefer":true},
  {"startLine":4,"endLine":6,"varName":"s.mu","lockType":"Lock","isDefer":false}])");

Json document(std::string_view uri = kUri) {
  return {{"textDocument", {{"uri", uri}}}};
}

Json at(uint64_t line, uint64_t character, std::string_view uri = kUri) {
  Json params = document(uri);
  params["position"] = {{"line", line}, {"character", character}};
  return params;
}

Json range(uint64_t line, uint64_t character, uint64_t endLine, uint64_t endCharacter) {
  return {{"start", {{"line", line}, {"character", character}}},
          {"end", {{"line", endLine}, {"character", endCharacter}}}};
}

Json edit(const Json& where, std::string_view text) {
  return {{"range", where}, {"text", text}};
}

void change(LspClient& client, int64_t version, const Json& changes) {
  client.notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", version}}},
                                           {"contentChanges", changes}});
}

// The error code of a response, or 0 when it is not an error.
int errorCode(const Json& response) {
  return response.contains("error") ? response["error"]["code"].get<int>() : 0;
}

// The lifecycle.

TEST(Lifecycle, InitializeAnnouncesTheCapabilitiesAndTheServer) {
  LspClient client;
  const Json result = client.initialize();
  const Json& capabilities = result["capabilities"];
  EXPECT_EQ(capabilities["positionEncoding"], "utf-16");
  EXPECT_EQ(capabilities["textDocumentSync"],
            Json::parse(R"({"openClose":true,"change":2,"save":{"includeText":false}})"));
  EXPECT_EQ(capabilities["codeLensProvider"], Json::parse(R"({"resolveProvider":false})"));
  EXPECT_EQ(capabilities["hoverProvider"], true);
  EXPECT_EQ(capabilities["documentHighlightProvider"], true);
  EXPECT_EQ(capabilities["executeCommandProvider"]["commands"], Json::array({"varnel.showScope"}));
  EXPECT_EQ(result["serverInfo"], Json({{"name", "varnel-go-lsp"}, {"version", VARNEL_VERSION}}));
  EXPECT_EQ(client.result("shutdown", nullptr), nullptr);
  client.notify("exit", nullptr);
  const Finished run = client.finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(Lifecycle, ExitStatusSaysWhetherShutdownCameFirst) {
  struct Case {
    const char* name;
    bool initialize;
    bool shutdown;
    bool exit;
    int status;
    const char* err;
  };
  for (const Case& c : std::vector<Case>{
           {"shutdown then exit", true, true, true, 0, ""},
           {"exit without shutdown", true, false, true, 1, ""},
           {"exit before initialize", false, false, true, 1, ""},
           {"end of input without exit", true, true, false, 1,
            "varnel-go-lsp: the input ended without an exit notification\n"},
           {"no input at all", false, false, false, 1,
            "varnel-go-lsp: the input ended without an exit notification\n"},
       }) {
    LspClient client;
    if (c.initialize) client.initialize();
    if (c.shutdown) {
      EXPECT_EQ(client.result("shutdown", nullptr), nullptr) << c.name;
    }
    if (c.exit) client.notify("exit", nullptr);
    const Finished run = client.finish();
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

TEST(Lifecycle, RequestsWaitForInitializeAndStopAtShutdown) {
  LspClient client;
  EXPECT_EQ(errorCode(client.request("varnel/lockScopes", document())), -32002);
  EXPECT_EQ(errorCode(client.request("shutdown", nullptr)), -32002);
  client.open(kUri, kLocked);  // dropped: before initialize
  client.initialize();
  EXPECT_EQ(errorCode(client.request("initialize", {{"capabilities", Json::object()}})), -32600);
  EXPECT_EQ(errorCode(client.request("varnel/lockScopes", document())), -32602);  // not open
  client.open(kUri, kLocked);
  EXPECT_EQ(client.result("varnel/lockScopes", document())["scopes"], kLockedScopes);
  // Cancelling an answered request and setting the trace level change nothing.
  client.notify("$/cancelRequest", {{"id", 3}});
  client.notify("$/setTrace", {{"value", "verbose"}});
  EXPECT_EQ(client.result("shutdown", nullptr), nullptr);
  EXPECT_EQ(errorCode(client.request("varnel/lockScopes", document())), -32600);
  EXPECT_EQ(errorCode(client.request("shutdown", nullptr)), -32600);
  client.notify("exit", nullptr);
  const Finished run = client.finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(client.takeNotifications().empty());
}

// Documents.

TEST(Documents, LockScopesCarriesTheVersionAndAnEmptyListWhenNothingIsHeld) {
  LspClient client;
  client.initialize();
  client.open(kUri, "package p\nfunc f() {}\n", 7);
  EXPECT_EQ(client.result("varnel/lockScopes", document()),
            Json::parse(R"({"version":7,"scopes":[]})"));
  client.open("file:///work/b.go", kLocked, 3);
  EXPECT_EQ(client.result("varnel/lockScopes", document("file:///work/b.go")),
            Json({{"version", 3}, {"scopes", kLockedScopes}}));
  client.notify("textDocument/didClose", document("file:///work/b.go"));
  EXPECT_EQ(errorCode(client.request("varnel/lockScopes", document("file:///work/b.go"))), -32602);
}

TEST(Documents, FullSyncReplacesTheText) {
  LspClient client;
  client.initialize();
  client.open(kUri, "package p\n");
  change(client, 2, Json::array({{{"text", kLocked}}}));
  EXPECT_EQ(client.result("varnel/lockScopes", document()),
            Json({{"version", 2}, {"scopes", kLockedScopes}}));
}

TEST(Documents, IncrementalEditsApplyInOrder) {
  LspClient client;
  client.initialize();
  client.open(kUri, "package p\nfunc f() {\n\tmu.Lock()\n\tmu.Unlock()\n}\n");
  // The second range is in the text the first one left: the call goes between Lock and Unlock.
  change(client, 2,
         Json::array({edit(range(2, 0, 2, 0), "\n"), edit(range(4, 0, 4, 0), "\tx()\n")}));
  EXPECT_EQ(client.result("varnel/lockScopes", document()), Json::parse(R"({"version":2,"scopes":[
              {"startLine":4,"endLine":6,"varName":"mu","lockType":"Lock","isDefer":false}]})"));
  // Deleting the release, then renaming the receiver (past its line's end means its end).
  change(client, 3, Json::array({edit(range(5, 0, 6, 0), "")}));
  EXPECT_EQ(client.result("varnel/lockScopes", document())["scopes"], Json::array());
  change(client, 4,
         Json::array({edit(range(3, 1, 3, 3), "m"), edit(range(3, 9, 3, 99), "\n\tm.Unlock()")}));
  EXPECT_EQ(client.result("varnel/lockScopes", document()), Json::parse(R"({"version":4,"scopes":[
              {"startLine":4,"endLine":5,"varName":"m","lockType":"Lock","isDefer":false}]})"));
}

TEST(Documents, AnEditOutsideTheTextIsRefusedWhole) {
  LspClient client;
  client.initialize();
  client.open(kUri, kLocked, 1);
  for (const Json& changes : {
           // The text has lines 0 to 10; line 11 would be its end, line 12 is outside.
           Json::array({edit(range(12, 0, 12, 0), "x")}),
           Json::array({edit(range(3, 0, 3, 0), "\n"), edit(range(13, 0, 13, 0), "x")}),
           Json::array({edit(range(4, 0, 3, 0), "x")}),  // ends before it starts
       }) {
    change(client, 2, changes);
    EXPECT_EQ(client.result("varnel/lockScopes", document()),
              Json({{"version", 1}, {"scopes", kLockedScopes}}))
        << changes.dump();
    const std::vector<Json> logged = client.takeNotifications();
    ASSERT_EQ(logged.size(), 1u) << changes.dump();
    EXPECT_EQ(logged[0]["method"], "window/logMessage");
    EXPECT_EQ(logged[0]["params"]["type"], 1);
    EXPECT_NE(logged[0]["params"]["message"].get<std::string>().find("refused"), std::string::npos);
  }
  EXPECT_NE(client.errorOutput().find("textDocument/didChange of file:///work/a.go refused"),
            std::string::npos);
}

// Both position encodings over one text with a CRLF, a lone CR and characters outside the BMP
// before a lock call.
TEST(Encodings, PositionsCountTheAgreedUnitsAndLinesBreakAsTheEditorBreaksThem) {
  const std::string text =
      "package p\r\n"
      "func f() {\r\n"
      "\tx := \"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\"; mu.Lock()\r"  // two U+1F600, a lone CR
      "\t\n"
      "\tmu.Unlock()\n"
      "}\n";
  struct Case {
    std::vector<std::string> offered;
    const char* chosen;
    uint64_t emoji;      // the character of the first U+1F600 on line 2
    uint64_t emojiSize;  // its characters in that encoding
  };
  for (const Case& c : {Case{{}, "utf-16", 7, 2}, Case{{"utf-16"}, "utf-16", 7, 2},
                        Case{{"utf-32", "utf-8"}, "utf-8", 7, 4}}) {
    LspClient client;
    EXPECT_EQ(client.initialize(c.offered)["capabilities"]["positionEncoding"], c.chosen);
    client.open(kUri, text);
    const uint64_t lock = c.emoji + 2 * c.emojiSize + 3;  // after the two emoji and `"; `
    // Lines 3 to 5 as the editor numbers them (the lone CR ends line 3).
    EXPECT_EQ(client.result("varnel/lockScopes", document())["scopes"],
              Json::parse(R"([{"startLine":3,"endLine":5,"varName":"mu","lockType":"Lock",
                               "isDefer":false}])"));
    const Json expected = {
        {{"range", range(2, 0, 4, 12)}, {"kind", 1}},
        {{"range", range(2, lock, 2, lock + 9)}, {"kind", 3}},
        {{"range", range(4, 1, 4, 12)}, {"kind", 2}},
    };
    EXPECT_EQ(client.result("textDocument/documentHighlight", at(2, lock)), expected) << c.chosen;
    // An edit after the emoji, then one inside the first one (rounded to its start).
    change(
        client, 2,
        Json::array({edit(range(2, c.emoji + 2 * c.emojiSize, 2, c.emoji + 2 * c.emojiSize), "y"),
                     edit(range(2, c.emoji + 1, 2, c.emoji + 1), "zz")}));
    const Json moved = client.result("textDocument/documentHighlight", at(2, lock + 3));
    ASSERT_TRUE(moved.is_array()) << moved.dump();
    EXPECT_EQ(moved[1]["range"], range(2, lock + 3, 2, lock + 12)) << c.chosen;
    // The "zz" went before the first emoji: removing the two characters there moves the call
    // back by two.
    change(client, 3, Json::array({edit(range(2, c.emoji, 2, c.emoji + 2), "")}));
    const Json back = client.result("textDocument/documentHighlight", at(2, lock + 1));
    ASSERT_TRUE(back.is_array()) << back.dump();
    EXPECT_EQ(back[1]["range"], range(2, lock + 1, 2, lock + 10)) << c.chosen;
  }
}

// Features.

TEST(Features, CodeLensesNameTheLockAndWhereItIsReleased) {
  LspClient client;
  client.initialize();
  client.open(kUri, kLocked);
  const Json lenses = client.result("textDocument/codeLens", document());
  // One per acquisition, in text order (the flow-following regions).
  const Json expected = Json::parse(R"json([
    {"range":{"start":{"line":3,"character":0},"end":{"line":3,"character":12}},
     "command":{"title":"s.mu Lock held through line 6","command":"varnel.showScope",
                "arguments":["file:///work/a.go",4]}},
    {"range":{"start":{"line":6,"character":0},"end":{"line":6,"character":13}},
     "command":{"title":"c.mu RLock held through line 9 (deferred)","command":"varnel.showScope",
                "arguments":["file:///work/a.go",7]}}])json");
  EXPECT_EQ(lenses, expected);
  // The lens's command shows the scope.
  EXPECT_EQ(client.result("workspace/executeCommand",
                          {{"command", "varnel.showScope"}, {"arguments", {kUri, 4}}}),
            nullptr);
  const std::vector<Json> shown = client.takeNotifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["method"], "window/showMessage");
  EXPECT_EQ(shown[0]["params"]["message"], "s.mu Lock held through line 6");
  EXPECT_EQ(errorCode(client.request("workspace/executeCommand", {{"command", "rm -rf"}})), -32602);
}

// A lock released on the path that goes on and still held by an early return: its region
// follows both paths, and the leak is a diagnostic until an edit fixes it.
TEST(Features, HeldRegionsFollowThePathsAndLeaksAreDiagnostics) {
  LspClient client;
  client.initialize();
  const std::string leaking =
      "package p\n\nfunc f(bad bool) error {\n\tmu.Lock()\n\tif bad {\n\t\treturn errBad\n"
      "\t}\n\tmu.Unlock()\n\treturn nil\n}\n";
  client.open(kUri, leaking);
  const std::string message =
      "mu Lock is still held when the function returns at line 6 (released at line 8 on another "
      "path)";
  Json want = Json::parse(R"({"version":1,"regions":[{"varName":"mu","lockType":"Lock","line":4,
    "held":[{"startLine":4,"endLine":8}],
    "ends":[{"kind":"returns","line":6},{"kind":"released","line":8}],
    "leak":{"returnLine":6,"releaseLine":8}}]})");
  want["regions"][0]["leak"]["message"] = message;
  EXPECT_EQ(client.result("varnel/heldRegions", document()), want);
  std::vector<Json> published = client.takeNotifications();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["method"], "textDocument/publishDiagnostics");
  // On the acquiring call, with the early return and the release as related sites.
  Json diagnostic = Json::parse(R"({"range":{"start":{"line":3,"character":1},
    "end":{"line":3,"character":10}},"severity":2,"code":"leak","source":"varnel",
    "relatedInformation":[
      {"location":{"uri":"file:///work/a.go","range":{"start":{"line":5,"character":2},
        "end":{"line":5,"character":15}}},"message":"returns holding it"},
      {"location":{"uri":"file:///work/a.go","range":{"start":{"line":7,"character":1},
        "end":{"line":7,"character":12}}},"message":"released here on another path"}]})");
  diagnostic["message"] = message;
  EXPECT_EQ(published[0]["params"], Json({{"uri", kUri}, {"diagnostics", {diagnostic}}}));
  // The pairing's answer stays the daemon's: one scope, 4-8.
  EXPECT_EQ(client.result("varnel/lockScopes", document())["scopes"].size(), 1u);
  EXPECT_TRUE(client.takeNotifications().empty());  // published once, not again

  // Released before the early return too: no leak, and the diagnostic is withdrawn.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                 {"contentChanges",
                  {{{"text",
                     "package p\n\nfunc f(bad bool) error {\n\tmu.Lock()\n\tif bad {\n"
                     "\t\tmu.Unlock()\n\t\treturn errBad\n\t}\n\tmu.Unlock()\n"
                     "\treturn nil\n}\n"}}}}});
  EXPECT_FALSE(client.result("varnel/heldRegions", document())["regions"][0].contains("leak"));
  published = client.takeNotifications();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["params"], Json({{"uri", kUri}, {"diagnostics", Json::array()}}));
}

// The initialization option lockRegions "pairing": lenses describe the daemon's scopes.
TEST(Features, LensesDescribeThePairingWhenAsked) {
  LspClient client;
  client.result("initialize", {{"capabilities", Json::object()},
                               {"initializationOptions", {{"lockRegions", "pairing"}}}});
  client.notify("initialized", Json::object());
  client.open(kUri,
              "package p\n\nfunc f(bad bool) {\n\tmu.Lock()\n\tif bad {\n\t\tmu.Unlock()\n"
              "\t\treturn\n\t}\n\tmu.Unlock()\n}\n");
  const Json lenses = client.result("textDocument/codeLens", document());
  ASSERT_EQ(lenses.size(), 1u);
  EXPECT_EQ(lenses[0]["command"]["title"], "mu Lock held through line 6");
}

TEST(Features, HoverListsTheLocksHeldOnTheLine) {
  LspClient client;
  client.initialize();
  client.open(kUri, std::string(kLocked) +
                        "func g() {\n\tl[i].mu.Lock()\n\tl[i].mu.Unlock()\n}\n"
                        "func h() {\n\ts.f(1).Lock()\n\ts.f(1).Unlock()\n}\n");
  struct Case {
    uint64_t line;
    const char* markdown;  // nullptr: no result
  };
  for (const Case& c : std::vector<Case>{
           {0, nullptr},
           {3, "Locks held on line 4:\n\n- `s.mu` Lock, lines 4-6\n"},
           {6,
            "Locks held on line 7:\n\n- `c.mu` RLock, lines 7-9, released by a deferred "
            "call\n"},
           {9, nullptr},
           {11, "Locks held on line 12:\n\n- `l[...].mu` Lock, lines 12-13\n"},
           // A receiver without a name: no empty code span.
           {15, "Locks held on line 16:\n\n- Lock, lines 16-17\n"},
           {99, nullptr},
       }) {
    const Json hover = client.result("textDocument/hover", at(c.line, 0));
    if (c.markdown == nullptr) {
      EXPECT_EQ(hover, nullptr) << c.line;
    } else {
      EXPECT_EQ(hover, Json({{"contents", {{"kind", "markdown"}, {"value", c.markdown}}}}))
          << c.line;
    }
  }
}

TEST(Features, HighlightsShowTheScopeAndItsCalls) {
  LspClient client;
  client.initialize();
  client.open(kUri, kLocked);
  const Json sMu = {
      {{"range", range(3, 0, 5, 14)}, {"kind", 1}},
      {{"range", range(3, 1, 3, 12)}, {"kind", 3}},
      {{"range", range(5, 1, 5, 14)}, {"kind", 2}},
  };
  const Json cMu = {
      {{"range", range(6, 0, 8, 6)}, {"kind", 1}},
      {{"range", range(6, 1, 6, 13)}, {"kind", 3}},
      {{"range", range(7, 7, 7, 21)}, {"kind", 2}},
  };
  struct Case {
    uint64_t line, character;
    Json expected;
  };
  for (const Case& c : std::vector<Case>{{3, 1, sMu},
                                         {3, 6, sMu},
                                         {3, 12, sMu},  // just past the closing parenthesis
                                         {5, 3, sMu},
                                         {7, 10, cMu},
                                         {3, 0, nullptr},
                                         {4, 2, nullptr},
                                         {7, 3, nullptr},  // on "defer", not on the call
                                         {40, 0, nullptr}}) {
    EXPECT_EQ(client.result("textDocument/documentHighlight", at(c.line, c.character)), c.expected)
        << c.line << ":" << c.character;
  }
}

// Bad input.

TEST(BadInput, EveryMessageGetsAClearAnswerAndTheServerGoesOn) {
  LspClient client;
  client.initialize();
  client.open(kUri, kLocked);
  struct Case {
    std::string body;
    int code;
    Json id;  // the id the error response carries
  };
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  for (const Case& c : std::vector<Case>{
           {"{", -32700, nullptr},
           {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\xFF\"}", -32700, nullptr},  // not UTF-8
           {std::string(10'000'000, '['), -32700, nullptr},
           {deep, -32700, nullptr},
           {"[1]", -32600, nullptr},
           {R"({"jsonrpc":"1.0","id":5,"method":"shutdown"})", -32600, 5},
           {R"({"id":5,"method":"shutdown"})", -32600, 5},
           {R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})", -32600, nullptr},
           {R"({"jsonrpc":"2.0","id":1.5,"method":"shutdown"})", -32600, nullptr},
           {R"({"jsonrpc":"2.0","id":6})", -32600, 6},
           {R"({"jsonrpc":"2.0","id":"seven","method":3})", -32600, "seven"},
           {R"({"jsonrpc":"2.0","id":8,"method":"varnel/lockScopes","params":"x"})", -32600, 8},
           {R"({"jsonrpc":"2.0","id":9,"method":"nope/nope"})", -32601, 9},
           {R"({"jsonrpc":"2.0","id":10,"method":"$/nope"})", -32601, 10},
           {R"({"jsonrpc":"2.0","id":11,"method":"textDocument/didOpen","params":{}})", -32601, 11},
           {R"({"jsonrpc":"2.0","id":12,"method":"varnel/lockScopes","params":{}})", -32602, 12},
           {R"({"jsonrpc":"2.0","id":13,"method":"varnel/lockScopes","params":[1]})", -32602, 13},
           {R"({"jsonrpc":"2.0","id":14,"method":"varnel/lockScopes",
                "params":{"textDocument":{"uri":14}}})",
            -32602, 14},
           {R"({"jsonrpc":"2.0","id":15,"method":"varnel/lockScopes",
                "params":{"textDocument":{"uri":"not a uri"}}})",
            -32602, 15},
           {R"({"jsonrpc":"2.0","id":16,"method":"varnel/lockScopes",
                "params":{"textDocument":{"uri":"file:///a%zz.go"}}})",
            -32602, 16},
           {R"({"jsonrpc":"2.0","id":17,"method":"varnel/lockScopes",
                "params":{"textDocument":{"uri":"file:///other.go"}}})",
            -32602, 17},
           {R"({"jsonrpc":"2.0","id":18,"method":"textDocument/hover",
                "params":{"textDocument":{"uri":"file:///work/a.go"},
                          "position":{"line":"3","character":0}}})",
            -32602, 18},
           {R"({"jsonrpc":"2.0","id":19,"method":"textDocument/hover",
                "params":{"textDocument":{"uri":"file:///work/a.go"},
                          "position":{"line":3,"character":-1}}})",
            -32602, 19},
           {R"({"jsonrpc":"2.0","id":20,"method":"textDocument/documentHighlight",
                "params":{"textDocument":{"uri":"file:///work/a.go"}}})",
            -32602, 20},
           {R"({"jsonrpc":"2.0","id":21,"method":"initialize","params":{}})", -32600, 21},
       }) {
    client.sendRaw(framed(c.body));
    const std::optional<Json> response = client.receive();
    ASSERT_TRUE(response.has_value()) << c.body.substr(0, 100);
    EXPECT_EQ(errorCode(*response), c.code) << c.body.substr(0, 100) << " -> " << response->dump();
    EXPECT_EQ((*response)["id"], c.id) << c.body.substr(0, 100);
    EXPECT_TRUE((*response)["error"]["message"].is_string());
  }
  // Unknown notifications, responses and notifications with bad params get no answer; the
  // latter are logged.
  client.notify("custom/thing", Json::object());
  client.send({{"jsonrpc", "2.0"}, {"id", 99}, {"result", nullptr}});
  client.notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}}}});
  client.notify("textDocument/didClose", document("file:///never-opened.go"));
  EXPECT_EQ(client.result("varnel/lockScopes", document())["scopes"], kLockedScopes);
  const std::vector<Json> logged = client.takeNotifications();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0]["params"]["type"], 1);
  EXPECT_EQ(logged[0]["params"]["message"],
            "textDocument/didChange: params.textDocument.version is missing");
  EXPECT_EQ(logged[1]["params"]["message"],
            "textDocument/didClose: the document is not open: file:///never-opened.go");
}

TEST(BadInput, FramingThatCannotBeFollowedEndsTheServer) {
  struct Case {
    std::string input;
    const char* err;
  };
  for (const Case& c : std::vector<Case>{
           {"Content-Type: application/vscode-jsonrpc\r\n\r\n{}",
            "varnel-go-lsp: a message without a Content-Length header\n"},
           {"Content-Length: 1x\r\n\r\n{}",
            "varnel-go-lsp: Content-Length is not a decimal number: \"1x\"\n"},
           {"Content-Length: -2\r\n\r\n{}",
            "varnel-go-lsp: Content-Length is not a decimal number: \"-2\"\n"},
           {"Content-Length: 67108865\r\n\r\n",
            "varnel-go-lsp: Content-Length 67108865 is more than the limit of 67108864 bytes\n"},
           {"Content-Length: 99999999999999999999999\r\n\r\n",
            "varnel-go-lsp: Content-Length 99999999999999999999999 is more than the limit of "
            "67108864 bytes\n"},
           {"Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
            "varnel-go-lsp: Content-Length is given twice\n"},
           {"Content-Length: 2\n\n{}", "varnel-go-lsp: a header line does not end in \"\\r\\n\"\n"},
           {"Content-Length 2\r\n\r\n{}",
            "varnel-go-lsp: a header line without a colon: \"Content-Length 2\"\n"},
           {"Content-Length: 10\r\n\r\n{}",
            "varnel-go-lsp: the input ended inside a message's body (2 of 10 bytes)\n"},
           {"Content-Length: 10\r\n", "varnel-go-lsp: the input ended inside a message's header\n"},
           {std::string(9000, 'x'),
            "varnel-go-lsp: the header section is longer than 8192 bytes\n"},
       }) {
    LspClient client;
    client.sendRaw(c.input);
    const Finished run = client.finish();
    EXPECT_EQ(run.status, 1) << c.input.substr(0, 60);
    EXPECT_EQ(run.err, c.err) << c.input.substr(0, 60);
    EXPECT_EQ(run.out, "");
  }
}

TEST(BadInput, HeaderNamesIgnoreCaseAndContentTypeIsAccepted) {
  LspClient client;
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})";
  client.sendRaw("content-LENGTH:  " + std::to_string(body.size()) +
                 " \r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" + body);
  const std::optional<Json> response = client.receive();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ((*response)["id"], 1);
  EXPECT_TRUE((*response)["result"].contains("capabilities"));
}

}  // namespace
}  // namespace varnel::lsp::testing
