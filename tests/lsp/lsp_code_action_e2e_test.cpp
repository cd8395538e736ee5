// Quick fixes of the lock findings through textDocument/codeAction in the built server: each
// fix the library offers, as `changes` and as `documentChanges` with the document's version,
// its columns in UTF-16 and UTF-8, applied and then gone from the diagnostics; no action for an
// edit's old diagnostics, for another document, for the kinds whose fix is a design choice, and
// for requests that ask for something else; malformed requests answered, never fatal.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp_client.h"
#include "temp_folder.h"

namespace varnel::lsp::testing {
namespace {

class TempFolder : public testing::TempFolder {
 public:
  TempFolder() : testing::TempFolder("varnel-lsp-actions-") {}
};

// How the test client takes workspace edits.
enum class EditShape { Changes, DocumentChanges };

constexpr std::string_view kDeferredLock =
    "package p\n"
    "\n"
    "import \"sync\"\n"
    "\n"
    "type S struct {\n"
    "\tmu sync.Mutex\n"
    "\tn  int\n"
    "}\n"
    "\n"
    "func (s *S) Do() {\n"
    "\ts.mu.Lock()\n"
    "\tdefer s.mu.Lock()\n"
    "\ts.n++\n"
    "}\n";

// The kinds whose fix is a design choice, one finding each (two for the lock order).
constexpr std::string_view kDesignChoices =
    "package p\n\nimport \"sync\"\n\n"
    "type S struct {\n\tmu sync.Mutex\n\trw sync.RWMutex\n\ta  sync.Mutex\n\tb  sync.Mutex\n"
    "\tn  int\n}\n\n"
    "func (s *S) bump() {\n\ts.mu.Lock()\n\ts.n++\n\ts.mu.Unlock()\n}\n\n"
    "func (s *S) Reenter() {\n\ts.mu.Lock()\n\tdefer s.mu.Unlock()\n\ts.bump()\n}\n\n"
    "func (s *S) Read() {\n\ts.rw.RLock()\n\ts.rw.RLock()\n\ts.rw.RUnlock()\n\ts.rw.RUnlock()\n}\n\n"
    "func (s *S) AB() {\n\ts.a.Lock()\n\ts.b.Lock()\n\ts.b.Unlock()\n\ts.a.Unlock()\n}\n\n"
    "func (s *S) BA() {\n\ts.b.Lock()\n\ts.a.Lock()\n\ts.a.Unlock()\n\ts.b.Unlock()\n}\n";

// `text` with `from` (which it holds once) replaced by `to`.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string result(text);
  const size_t at = result.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(result.find(from, at + 1), std::string::npos) << from;
  if (at != std::string::npos) result.replace(at, from.size(), to);
  return result;
}

// The byte offset of an LSP position in `text` (lines broken at "\n"), its characters counted
// in `encoding` ("utf-8", "utf-16" or "utf-32").
size_t offsetOf(std::string_view text, const Json& position, std::string_view encoding) {
  size_t at = 0;
  for (uint64_t line = position["line"]; line > 0; --line) {
    at = text.find('\n', at);
    EXPECT_NE(at, std::string_view::npos) << position.dump();
    if (at == std::string_view::npos) return text.size();
    ++at;
  }
  for (uint64_t units = position["character"]; units > 0;) {
    EXPECT_TRUE(at < text.size() && text[at] != '\n') << "past the line's end: " << position.dump();
    if (at >= text.size() || text[at] == '\n') break;
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const uint64_t width = encoding == "utf-8"    ? bytes
                           : encoding == "utf-32" ? 1
                           : bytes == 4           ? 2
                                                  : 1;
    EXPECT_LE(width, units) << "inside a character: " << position.dump();
    units -= std::min(width, units);
    at += bytes;
  }
  return at;
}

// `text` with the TextEdits `edits` applied, as a client applies them: every range is of the
// text before any edit, and no two overlap.
std::string applied(std::string_view text, const Json& edits, std::string_view encoding) {
  struct Replacement {
    size_t start, end;
    std::string text;
  };
  std::vector<Replacement> replacements;
  for (const Json& edit : edits) {
    replacements.push_back({offsetOf(text, edit["range"]["start"], encoding),
                            offsetOf(text, edit["range"]["end"], encoding), edit["newText"]});
  }
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.start > b.start; });
  std::string result(text);
  for (size_t i = 0; i < replacements.size(); ++i) {
    const Replacement& r = replacements[i];
    EXPECT_LE(r.start, r.end);
    if (i > 0) {
      EXPECT_LE(r.end, replacements[i - 1].start) << "overlapping edits";
    }
    result.replace(r.start, r.end - r.start, r.text);
  }
  return result;
}

// A client with the capabilities of an editor that takes quick fixes.
class Editor {
 public:
  explicit Editor(EditShape shape, std::string_view encoding = "utf-16")
      : shape_(shape), encoding_(encoding) {
    Json capabilities = {
        {"general", {{"positionEncodings", {encoding_}}}},
        {"textDocument",
         {{"codeAction",
           {{"codeActionLiteralSupport", {{"codeActionKind", {{"valueSet", {"quickfix"}}}}}}}}}},
        {"workspace", {{"workspaceEdit", {{"documentChanges", shape == EditShape::DocumentChanges}}}}}};
    initialized_ = client.result(
        "initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", capabilities}});
    client.notify("initialized", Json::object());
  }

  const Json& initializeResult() const { return initialized_; }

  void open(const std::string& uri, std::string_view text) {
    client.open(uri, text, 1);
    versions_[uri] = 1;
  }
  // The whole text replaced, as the next version.
  void replaceText(const std::string& uri, std::string_view text) {
    client.notify("textDocument/didChange", change(uri, text));
  }
  // The params of a didChange of `uri` to `text`, the next version.
  Json change(const std::string& uri, std::string_view text) {
    return {{"textDocument", {{"uri", uri}, {"version", ++versions_[uri]}}},
            {"contentChanges", {{{"text", text}}}}};
  }
  int64_t version(const std::string& uri) { return versions_[uri]; }

  // The next response the server writes, the diagnostics published before it taken note of.
  Json nextResponse() {
    for (;;) {
      std::optional<Json> message = client.receive();
      if (!message) {
        ADD_FAILURE() << "no response";
        return nullptr;
      }
      if (!message->contains("method")) return *message;
      if ((*message)["method"] == "textDocument/publishDiagnostics")
        published_[(*message)["params"]["uri"]] = (*message)["params"]["diagnostics"];
    }
  }

  // The diagnostics last published for `uri` (a request first, so that everything sent before
  // it has been read); an empty array when none was.
  Json diagnostics(const std::string& uri) {
    client.result("varnel/lockScopes", {{"textDocument", {{"uri", uri}}}});
    for (const Json& message : client.takeNotifications()) {
      if (message.value("method", "") == "textDocument/publishDiagnostics" &&
          message["params"]["uri"] == uri)
        published_[uri] = message["params"]["diagnostics"];
    }
    return published_.contains(uri) ? published_[uri] : Json::array();
  }

  static Json codeActionParams(const std::string& uri, uint64_t line, const Json& diagnostics) {
    const Json position = {{"line", line}, {"character", 0}};
    return {{"textDocument", {{"uri", uri}}},
            {"range", {{"start", position}, {"end", position}}},
            {"context", {{"diagnostics", diagnostics}}}};
  }
  // The code actions of line `line`, the client naming `diagnostics` in the context.
  Json actions(const std::string& uri, uint64_t line, const Json& diagnostics) {
    return client.result("textDocument/codeAction", codeActionParams(uri, line, diagnostics));
  }

  // The edits of `action`, checked to be a quickfix's WorkspaceEdit of `uri` alone, in the
  // client's shape (with the document's current version in documentChanges).
  Json editsOf(const Json& action, const std::string& uri) {
    EXPECT_EQ(action["kind"], "quickfix") << action.dump();
    EXPECT_TRUE(action["title"].is_string() && !action["title"].empty()) << action.dump();
    const Json& edit = action["edit"];
    if (shape_ == EditShape::Changes) {
      EXPECT_FALSE(edit.contains("documentChanges")) << edit.dump();
      EXPECT_EQ(edit["changes"].size(), 1u) << edit.dump();
      return edit["changes"][uri];
    }
    EXPECT_FALSE(edit.contains("changes")) << edit.dump();
    EXPECT_EQ(edit["documentChanges"].size(), 1u) << edit.dump();
    const Json& change = edit["documentChanges"][0];
    EXPECT_EQ(change["textDocument"],
              Json({{"uri", uri}, {"version", version(uri)}}));
    return change["edits"];
  }

  // The one action marked preferred among `actions`.
  static Json preferred(const Json& actions) {
    Json found;
    for (const Json& action : actions) {
      if (!action.value("isPreferred", false)) continue;
      EXPECT_TRUE(found.is_null()) << "two preferred actions: " << actions.dump();
      found = action;
    }
    EXPECT_FALSE(found.is_null()) << "no preferred action: " << actions.dump();
    return found;
  }

  std::string_view encoding() const { return encoding_; }

  ~Editor() {
    client.result("shutdown", nullptr);
    client.notify("exit", nullptr);
    const Finished run = client.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }

  LspClient client;

 private:
  EditShape shape_;
  std::string encoding_;
  Json initialized_;
  std::map<std::string, int64_t> versions_;
  std::map<std::string, Json> published_;
};

// The diagnostic of `code` among `diagnostics`, the only one of that code.
Json diagnosticOf(const Json& diagnostics, std::string_view code) {
  Json found;
  for (const Json& diagnostic : diagnostics) {
    if (diagnostic["code"] != code) continue;
    EXPECT_TRUE(found.is_null()) << diagnostics.dump();
    found = diagnostic;
  }
  EXPECT_FALSE(found.is_null()) << "no " << code << " in " << diagnostics.dump();
  return found;
}

// One fixable finding: a text, the kind, how many fixes it has, and the text once the fix of
// the title `chosen` (the preferred one when empty) is applied.
struct FixCase {
  std::string_view name;
  std::string text;
  std::string_view code;
  size_t actions;
  std::string fixed;
  std::string_view chosen = {};
};

// kDeferredLock's Do with another body.
std::string withBody(std::string_view signature, std::string_view body) {
  std::string text(kDeferredLock.substr(0, kDeferredLock.find("func (s *S) Do")));
  return text + "func (s *S) " + std::string(signature) + " {\n" + std::string(body) + "}\n";
}

std::vector<FixCase> fixCases() {
  const std::string readLocked = replaced(
      replaced(replaced(kDeferredLock, "\tmu sync.Mutex", "\tmu sync.RWMutex"), "\ts.mu.Lock()\n",
               "\ts.mu.RLock()\n"),
      "defer s.mu.Lock()", "defer s.mu.RLock()");
  const std::string otherRelease = replaced(
      withBody("Do()", "\ts.mu.Lock()\n\ts.n++\n\ts.mu.RUnlock()\n"), "\tmu sync.Mutex",
      "\tmu sync.RWMutex");
  const std::string twoReturns = withBody(
      "Do(a, b bool) bool",
      "\ts.mu.Lock()\n\tif a {\n\t\treturn false\n\t}\n\tif b {\n\t\treturn false\n\t}\n"
      "\ts.n++\n\ts.mu.Unlock()\n\treturn true\n");
  const std::string deferredOtherRelease = replaced(
      withBody("Do()", "\ts.mu.Lock()\n\tdefer s.mu.RUnlock()\n\ts.n++\n"), "\tmu sync.Mutex",
      "\tmu sync.RWMutex");
  const std::string releasedByDefer = withBody(
      "Do(a, b bool) bool",
      "\ts.mu.Lock()\n\tdefer s.mu.Unlock()\n\tif a {\n\t\treturn false\n\t}\n"
      "\tif b {\n\t\treturn false\n\t}\n\ts.n++\n\treturn true\n");
  const std::string releasedAtBoth = withBody(
      "Do(a, b bool) bool",
      "\ts.mu.Lock()\n\tif a {\n\t\ts.mu.Unlock()\n\t\treturn false\n\t}\n"
      "\tif b {\n\t\ts.mu.Unlock()\n\t\treturn false\n\t}\n"
      "\ts.n++\n\ts.mu.Unlock()\n\treturn true\n");
  return {
      {"deferred Lock", std::string(kDeferredLock), "deferred-lock", 1,
       replaced(kDeferredLock, "defer s.mu.Lock()", "defer s.mu.Unlock()")},
      {"deferred RLock", readLocked, "deferred-lock", 1,
       replaced(readLocked, "defer s.mu.RLock()", "defer s.mu.RUnlock()")},
      {"a release of the other kind", otherRelease, "bad-release", 1,
       replaced(otherRelease, "s.mu.RUnlock()", "s.mu.Unlock()")},
      {"a deferred release of the other kind", deferredOtherRelease, "bad-release", 1,
       replaced(deferredOtherRelease, "defer s.mu.RUnlock()", "defer s.mu.Unlock()")},
      // One action per return, one for both (preferred), and the release deferred instead.
      {"a leak at two returns", twoReturns, "leak", 4, releasedAtBoth},
      {"a leak released by defer", twoReturns, "leak", 4, releasedByDefer,
       "Release with defer s.mu.Unlock() after s.mu.Lock()"},
  };
}

TEST(CodeActions, QuickFixesAreAdvertisedToAClientThatTakesThem) {
  {
    Editor editor(EditShape::Changes);
    EXPECT_EQ(editor.initializeResult()["capabilities"]["codeActionProvider"],
              Json::parse(R"({"codeActionKinds":["quickfix"]})"));
  }
  // A client without codeActionLiteralSupport expects commands: none is offered.
  LspClient plain;
  EXPECT_FALSE(plain.initialize()["capabilities"].contains("codeActionProvider"));
  plain.open("untitled:a", kDeferredLock);
  EXPECT_EQ(plain.result("textDocument/codeAction",
                         Editor::codeActionParams("untitled:a", 11, Json::array())),
            Json::array());
  plain.result("shutdown", nullptr);
  plain.notify("exit", nullptr);
  EXPECT_EQ(plain.finish().status, 0);
}

// Each fix, as either shape of edit: one action preferred, which applied leaves the text
// fixed and the diagnostic gone.
TEST(CodeActions, EachFixAppliesAndItsDiagnosticGoes) {
  for (const EditShape shape : {EditShape::Changes, EditShape::DocumentChanges}) {
    for (const FixCase& fix : fixCases()) {
      SCOPED_TRACE(std::string(fix.name) +
                   (shape == EditShape::Changes ? " as changes" : " as documentChanges"));
      TempFolder folder;
      Editor editor(shape);
      const std::string uri = folder.uri("s.go");
      editor.open(uri, fix.text);
      const Json diagnostic = diagnosticOf(editor.diagnostics(uri), fix.code);
      const uint64_t line = diagnostic["range"]["start"]["line"];
      const Json actions = editor.actions(uri, line, Json::array({diagnostic}));
      ASSERT_EQ(actions.size(), fix.actions) << actions.dump();
      for (const Json& action : actions) {
        EXPECT_EQ(action["diagnostics"], Json::array({diagnostic})) << action.dump();
        editor.editsOf(action, uri);
      }
      Json chosen = Editor::preferred(actions);
      if (!fix.chosen.empty()) {
        const auto titled = std::find_if(actions.begin(), actions.end(),
                                         [&](const Json& a) { return a["title"] == fix.chosen; });
        ASSERT_NE(titled, actions.end()) << actions.dump();
        EXPECT_FALSE(titled->value("isPreferred", false));
        chosen = *titled;
      }
      const std::string text = applied(fix.text, editor.editsOf(chosen, uri), editor.encoding());
      EXPECT_EQ(text, fix.fixed);
      editor.replaceText(uri, text);
      EXPECT_EQ(editor.diagnostics(uri), Json::array());
    }
  }
}

// A line with a character of four UTF-8 bytes, two UTF-16 units and one UTF-32 code point
// before the edit: the columns differ so, and each applies in its own encoding.
TEST(CodeActions, ColumnsAreCountedInTheNegotiatedEncoding) {
  const std::string letter = "\xF0\x9D\x94\xAA";  // U+1D52A, a letter
  std::string text(kDeferredLock);
  for (size_t at; (at = text.find("mu")) != std::string::npos;) text.replace(at, 2, letter + "u");
  const std::string fixed = replaced(text, "Lock()\n\ts.n", "Unlock()\n\ts.n");
  std::vector<uint64_t> starts;
  for (const std::string_view encoding : {"utf-16", "utf-8", "utf-32"}) {
    SCOPED_TRACE(std::string(encoding));
    TempFolder folder;
    Editor editor(EditShape::Changes, encoding);
    ASSERT_EQ(editor.initializeResult()["capabilities"]["positionEncoding"], encoding);
    const std::string uri = folder.uri("s.go");
    editor.open(uri, text);
    const Json diagnostic = diagnosticOf(editor.diagnostics(uri), "deferred-lock");
    const Json actions = editor.actions(uri, 11, Json::array({diagnostic}));
    ASSERT_FALSE(actions.empty());
    const Json edits = editor.editsOf(Editor::preferred(actions), uri);
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits[0]["range"]["start"]["line"], 11);
    starts.push_back(edits[0]["range"]["start"]["character"]);
    EXPECT_EQ(applied(text, edits, encoding), fixed);
  }
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[1], starts[0] + 2);
  EXPECT_EQ(starts[2], starts[0] - 1);
}

// An edit sent together with the request, before any check has seen it: the request is
// answered for the text the edit left, never with edits of the text before it.
TEST(CodeActions, AfterAnEditTheOldDiagnosticGetsNoActionAndTheMovedFindingItsFix) {
  TempFolder folder;
  Editor editor(EditShape::DocumentChanges);
  const std::string uri = folder.uri("s.go");
  editor.open(uri, kDeferredLock);
  const Json old = diagnosticOf(editor.diagnostics(uri), "deferred-lock");
  ASSERT_EQ(old["range"]["start"]["line"], 11);

  // A comment line above the function: the finding moves to line 12.
  const std::string moved = replaced(kDeferredLock, "func (s *S) Do", "// Do does.\nfunc (s *S) Do");
  // The edit and the request framed together, so that the request is read while the edit's
  // check is still put off; its response, which comes after the edit's diagnostics.
  const auto burst = [&](const std::string& text, uint64_t line) {
    const Json change = {{"jsonrpc", "2.0"},
                         {"method", "textDocument/didChange"},
                         {"params", editor.change(uri, text)}};
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", "after-the-edit"},
                          {"method", "textDocument/codeAction"},
                          {"params", Editor::codeActionParams(uri, line, Json::array({old}))}};
    editor.client.sendRaw(framed(change.dump()) + framed(request.dump()));
    return editor.nextResponse();
  };
  const Json response = burst(moved, 11);
  EXPECT_EQ(response["id"], "after-the-edit");
  EXPECT_EQ(response["result"], Json::array());

  const Json now = diagnosticOf(editor.diagnostics(uri), "deferred-lock");
  EXPECT_EQ(now["range"]["start"]["line"], 12);
  const Json actions = editor.actions(uri, 12, Json::array({now}));
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(applied(moved, editor.editsOf(Editor::preferred(actions), uri), "utf-16"),
            replaced(moved, "defer s.mu.Lock()", "defer s.mu.Unlock()"));

  // Fixed by hand in the same burst: nothing is left to fix on its line.
  EXPECT_EQ(burst(replaced(moved, "defer s.mu.Lock()", "defer s.mu.Unlock()"), 12)["result"],
            Json::array());
  EXPECT_EQ(editor.diagnostics(uri), Json::array());
}

TEST(CodeActions, TheKindsWhoseFixIsADesignChoiceGetNone) {
  TempFolder folder;
  Editor editor(EditShape::Changes);
  const std::string uri = folder.uri("s.go");
  editor.open(uri, kDesignChoices);
  const Json diagnostics = editor.diagnostics(uri);
  for (const std::string_view code : {"reentrant-call", "recursive-rlock", "lock-order"}) {
    SCOPED_TRACE(std::string(code));
    const auto found = std::find_if(diagnostics.begin(), diagnostics.end(),
                                    [&](const Json& d) { return d["code"] == code; });
    ASSERT_NE(found, diagnostics.end()) << diagnostics.dump();
    // The other site is where its related information leads instead.
    EXPECT_FALSE((*found)["relatedInformation"].empty());
    EXPECT_EQ(editor.actions(uri, (*found)["range"]["start"]["line"], Json::array({*found})),
              Json::array());
  }
  // The whole document at once, with every diagnostic.
  Json params = Editor::codeActionParams(uri, 0, diagnostics);
  params["range"]["end"] = {{"line", 60}, {"character", 0}};
  EXPECT_EQ(editor.client.result("textDocument/codeAction", params), Json::array());
}

// The fixes of a document's own findings only, and only when quick fixes are asked for.
TEST(CodeActions, NoActionForAnotherDocumentsFindingOrAnotherKindOfAction) {
  TempFolder folder;
  Editor editor(EditShape::Changes);
  const std::string uri = folder.uri("s.go");
  const std::string other = folder.uri("t.go");
  editor.open(uri, kDeferredLock);
  editor.open(other, "package p\n\n// Nothing here.\n\n\n\n\n\n\n\n\n\n\n");
  const Json diagnostic = diagnosticOf(editor.diagnostics(uri), "deferred-lock");
  EXPECT_EQ(editor.actions(other, 11, Json::array({diagnostic})), Json::array());

  struct Only {
    Json kinds;
    bool offered;
  };
  for (const Only& only : {Only{{"refactor"}, false}, Only{{"quickfixes"}, false},
                           Only{{"quickfix"}, true}, Only{{""}, true}, Only{{"source", "quickfix"}, true}}) {
    SCOPED_TRACE(only.kinds.dump());
    Json params = Editor::codeActionParams(uri, 11, Json::array({diagnostic}));
    params["context"]["only"] = only.kinds;
    EXPECT_EQ(editor.client.result("textDocument/codeAction", params).empty(), !only.offered);
  }
  // A fix sought through the context's diagnostic alone, the range elsewhere.
  EXPECT_FALSE(editor.actions(uri, 0, Json::array({diagnostic})).empty());
  // Through the range alone, without diagnostics (a client's menu on the line).
  EXPECT_FALSE(editor.actions(uri, 11, Json::array()).empty());
}

// Malformed requests get invalid params or no action, and the server goes on.
TEST(CodeActions, MalformedRequestsAreAnswered) {
  TempFolder folder;
  Editor editor(EditShape::DocumentChanges);
  const std::string uri = folder.uri("s.go");
  editor.open(uri, kDeferredLock);
  const Json diagnostic = diagnosticOf(editor.diagnostics(uri), "deferred-lock");
  const Json document = {{"uri", uri}};
  const Json onTheLine = {{"start", {{"line", 11}, {"character", 0}}},
                          {"end", {{"line", 11}, {"character", 3}}}};
  struct Bad {
    std::string_view name;
    Json params;
    bool invalid;  // invalid params; else an empty list
  };
  const std::vector<Bad> cases = {
      {"no range", {{"textDocument", document}}, true},
      {"a range of strings",
       {{"textDocument", document},
        {"range", {{"start", {{"line", "11"}, {"character", 0}}}, {"end", onTheLine["end"]}}}},
       true},
      {"a negative line",
       {{"textDocument", document},
        {"range", {{"start", {{"line", -1}, {"character", 0}}}, {"end", onTheLine["end"]}}}},
       true},
      {"no such document",
       {{"textDocument", {{"uri", folder.uri("none.go")}}}, {"range", onTheLine}},
       true},
      {"a range past the end",
       {{"textDocument", document},
        {"range", {{"start", {{"line", 4000000000u}, {"character", 0}}},
                   {"end", {{"line", 4000000001u}, {"character", 99}}}}}},
       false},
      {"a context that is no object",
       {{"textDocument", document}, {"range", {{"start", {{"line", 30}, {"character", 0}}}, {"end", {{"line", 30}, {"character", 0}}}}}, {"context", 7}},
       false},
      {"diagnostics of every wrong shape",
       {{"textDocument", document},
        {"range", {{"start", {{"line", 30}, {"character", 0}}}, {"end", {{"line", 30}, {"character", 0}}}}},
        {"context",
         {{"diagnostics",
           {1, "x", nullptr, Json::object(), {{"source", "varnel"}, {"code", 5}},
            {{"source", "varnel"}, {"code", "deferred-lock"}, {"message", diagnostic["message"]},
             {"range", {{"start", {{"line", -11}}}}}}}},
          {"only", "quickfix"}}}},
       false},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(std::string(bad.name));
    const Json response = editor.client.request("textDocument/codeAction", bad.params);
    if (bad.invalid) {
      EXPECT_EQ(response["error"]["code"], -32602) << response.dump();
    } else {
      EXPECT_EQ(response["result"], Json::array()) << response.dump();
    }
  }
  // A range whose end comes before its start still covers the lines between.
  Json params = Editor::codeActionParams(uri, 12, Json::array());
  params["range"]["end"]["line"] = 10;
  EXPECT_FALSE(editor.client.result("textDocument/codeAction", params).empty());
}

// A document that is no file (an unsaved buffer) is a package of its own, fixed all the same.
TEST(CodeActions, AnUntitledDocumentIsFixedToo) {
  Editor editor(EditShape::DocumentChanges);
  const std::string uri = "untitled:Untitled-1";
  editor.open(uri, kDeferredLock);
  const Json diagnostic = diagnosticOf(editor.diagnostics(uri), "deferred-lock");
  const Json actions = editor.actions(uri, 11, Json::array({diagnostic}));
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(applied(kDeferredLock, editor.editsOf(Editor::preferred(actions), uri), "utf-16"),
            replaced(kDeferredLock, "defer s.mu.Lock()", "defer s.mu.Unlock()"));
}

}  // namespace
}  // namespace varnel::lsp::testing
