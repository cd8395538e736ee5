// The language server's message loop, in process: framing, JSON-RPC and edits.
//
// Input layout: byte 0 holds options, byte 1 the size of each read (0: as many as fit), the rest
// drives the session.
//   bit 0 of the options: the rest is a script of editor actions (below); else it is standard
//     input for a whole session (runSession);
//   bit 1: the client offers the UTF-8 position encoding (script only); else bit 3: the UTF-32
//     one;
//   bit 2: the client takes workspace edits as documentChanges (script only).
//
// As standard input, invariants:
// - the session ends, with status 0 or 1, and what it writes is a sequence of framed messages,
//   each a JSON-RPC 2.0 response (an id, and a result or an error with an integer code and a
//   message) or notification.
//
// As a script, each action becomes one framed message, read back through the message reader (in
// reads of the given size) and handled by the server. Invariants:
// - the reader gives back exactly the body that was framed;
// - every request is answered exactly once, with its id, before the next message; a
//   notification gets no response; every message written is valid JSON-RPC;
// - after every didOpen and didChange, each document's text equals a reference model of the
//   edits (positions counted over code points), an edit that does not fit refuses the whole
//   notification and logs exactly one error through window/logMessage;
// - every publishDiagnostics is for an open document (or empty), each diagnostic a lock finding
//   of a known kind whose related sites are in the session's documents (one folder that does
//   not exist on disk: the documents are the package);
// - varnel/lockScopes gives the model's version and the scopes of a fresh analysis of the
//   model's text (the cached analysis is never stale); hover, highlight and lens results are
//   null or well formed; bad params get -32602, bodies that are no message get an error with
//   a null id; shutdown then exit ends with status 0;
// - textDocument/codeAction (its context naming the diagnostics last published, or junk) answers
//   quick fixes only, each naming one diagnostic last published for the document, its edit a
//   WorkspaceEdit of that document alone in the client's shape (documentChanges with the
//   model's version), ranges inside the model's text that do not overlap.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "large_stack_runner.h"
#include "lsp/code_actions.h"
#include "lsp/document.h"
#include "lsp/features.h"
#include "lsp/json_rpc.h"
#include "lsp/message_framing.h"
#include "lsp/server.h"
#include "lsp/session.h"
#include "package/findings.h"
#include "syntax/parser.h"
#include "text/utf8.h"

namespace varnel::fuzz {
namespace {

using lsp::Json;
using lsp::Position;
using lsp::PositionEncoding;

// The folder of the script's documents.
constexpr std::string_view kFolderUri = "file:///varnel-fuzz-package/";

// A source handing out `input` in reads of at most `readSize` bytes (0: as many as fit).
struct ChunkedInput {
  std::string_view input;
  size_t readSize;
  platform::ReadResult operator()(std::span<char> buffer) {
    size_t n = std::min(buffer.size(), input.size());
    if (readSize != 0) n = std::min(n, readSize);
    input.copy(buffer.data(), n);
    input.remove_prefix(n);
    return {n, false, {}};
  }
};

// The parser recurses: sessions run on one long-lived thread with the server's large stack.
LargeStackRunner& largeStack() {
  static LargeStackRunner runner(syntax::kParseStackBytes);
  return runner;
}

// A written message: valid JSON, JSON-RPC 2.0, a response or a notification.
Json checkMessage(std::string_view body) {
  Json message = Json::parse(body, nullptr, false);
  require(!message.is_discarded() && message.is_object(), "a message written is a JSON object");
  require(message.value("jsonrpc", "") == "2.0", "a message written is JSON-RPC 2.0");
  if (message.contains("method")) {
    require(message["method"].is_string() && message.contains("params") && !message.contains("id"),
            "a notification written has a method and params");
    return message;
  }
  require(message.contains("id"), "a response has an id");
  const Json& id = message["id"];
  require(id.is_null() || id.is_number_integer() || id.is_string(), "an id as the protocol has it");
  require(message.contains("result") != message.contains("error"),
          "a response has a result or an error");
  if (message.contains("error")) {
    const Json& error = message["error"];
    require(error.is_object() && error.contains("code") && error["code"].is_number_integer() &&
                error.contains("message") && error["message"].is_string(),
            "an error has an integer code and a message");
  }
  return message;
}

void runStream(std::string_view input, size_t readSize) {
  std::string written;
  const lsp::Streams streams{ChunkedInput{input, readSize},
                             [&](std::string_view bytes) {
                               written.append(bytes);
                               return std::string();
                             },
                             [](std::string_view) {}};
  int status = -1;
  largeStack().run([&] { status = lsp::runSession(streams); });
  require(status == 0 || status == 1, "the exit status is 0 or 1");
  lsp::MessageReader reader(ChunkedInput{written, 0});
  for (;;) {
    const lsp::Incoming incoming = reader.next();
    if (incoming.kind == lsp::Incoming::Kind::EndOfInput) break;
    require(incoming.kind == lsp::Incoming::Kind::Message, "the output is framed messages");
    checkMessage(incoming.body);
  }
}

// The reference model of a document: its text as code points, edited position by position.
struct ModelDocument {
  std::u32string text;
  int64_t version = 0;
};

std::u32string decode(std::string_view text) {
  std::u32string decoded;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  while (at < end) {
    const text::DecodedRune rune = text::decodeUtf8(at, end);
    require(rune.valid, "texts from JSON are valid UTF-8");
    decoded.push_back(rune.rune);
    at += rune.size;
  }
  return decoded;
}

// Where `position` falls in `text`: lines break at "\n", "\r\n" and "\r"; a character counts
// 1 to 4 UTF-8 bytes, 1 to 2 UTF-16 units or one UTF-32 code point; one inside a character
// means its start; past a line's end its end; the line after the last the text's end; nothing
// beyond.
std::optional<size_t> modelIndex(const std::u32string& text, Position position,
                                 PositionEncoding encoding) {
  std::vector<size_t> starts = {0};
  std::vector<size_t> contentEnds;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    contentEnds.push_back(i);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    starts.push_back(i + 1);
  }
  contentEnds.push_back(text.size());
  if (position.line == starts.size()) return text.size();
  if (position.line > starts.size()) return std::nullopt;
  size_t at = starts[position.line];
  uint64_t units = 0;
  for (; at < contentEnds[position.line]; ++at) {
    const char32_t c = text[at];
    const uint64_t width = encoding == PositionEncoding::Utf16   ? (c >= 0x10000 ? 2 : 1)
                           : encoding == PositionEncoding::Utf32 ? 1
                           : c < 0x80                            ? 1
                           : c < 0x800                           ? 2
                           : c < 0x10000                         ? 3
                                                                 : 4;
    if (units + width > position.character) break;
    units += width;
  }
  return at;
}

std::string encode(const std::u32string& text) {
  std::string encoded;
  for (const char32_t c : text) {
    if (c < 0x80) {
      encoded.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      encoded.push_back(static_cast<char>(0xC0 | (c >> 6)));
      encoded.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      encoded.push_back(static_cast<char>(0xE0 | (c >> 12)));
      encoded.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      encoded.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      encoded.push_back(static_cast<char>(0xF0 | (c >> 18)));
      encoded.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      encoded.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      encoded.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return encoded;
}

// The pieces texts are made of: enough Go to make scopes, every kind of line break and
// characters of every UTF-8 length.
constexpr std::array<std::string_view, 29> kPieces = {"mu.Lock()",
                                                      "mu.Unlock()",
                                                      "defer ",
                                                      "s.mu.RLock()",
                                                      "s.mu.RUnlock()",
                                                      "package p\n",
                                                      "func f() {",
                                                      "}",
                                                      "\n",
                                                      "\r\n",
                                                      "\r",
                                                      ";",
                                                      " ",
                                                      "\t",
                                                      "x",
                                                      "\xC3\xA9",
                                                      "\xE2\x82\xAC",
                                                      "\xF0\x9F\x98\x80",
                                                      "{",
                                                      "(",
                                                      ")",
                                                      "\"",
                                                      "//",
                                                      "func() {",
                                                      "func (r R) m() {",
                                                      "T{a: 1,",
                                                      "if x {",
                                                      "`",
                                                      "import \"sync\"\nvar mu sync.RWMutex\n"};

// Requests with params of the wrong shape, and the error each gets.
struct BadParams {
  std::string_view method;
  std::string_view params;
  int code;
};
constexpr std::array<BadParams, 10> kBadParams = {{
    {"varnel/lockScopes", R"({})", -32602},
    {"varnel/lockScopes", R"({"textDocument":1})", -32602},
    {"varnel/lockScopes", R"({"textDocument":{"uri":"x y"}})", -32602},
    {"textDocument/hover",
     R"({"textDocument":{"uri":"file:///0.go"},"position":{"line":-1,"character":0}})", -32602},
    {"textDocument/documentHighlight", R"({"textDocument":{"uri":"file:///0.go"},"position":[]})",
     -32602},
    {"textDocument/codeLens", R"("text")", -32600},
    {"workspace/executeCommand", R"({"command":"varnel.showScope","arguments":[1]})", -32602},
    {"initialize", R"({})", -32600},
    {"textDocument/codeAction", R"({"textDocument":{"uri":"file:///0.go"}})", -32602},
    {"textDocument/codeAction",
     R"({"textDocument":{"uri":"file:///0.go"},"range":{"start":{"line":0},"end":[]}})", -32602},
}};

class ScriptRun {
 public:
  ScriptRun(std::string_view script, size_t readSize, PositionEncoding encoding,
            lsp::WorkspaceEditShape shape)
      : script_(script),
        encoding_(encoding),
        shape_(shape),
        server_({[this](std::string_view body) { written_.emplace_back(body); },
                 [](std::string_view) {}}),
        reader_([this, readSize](std::span<char> buffer) {
          // Hands out what was framed last, and consumes it.
          ChunkedInput input{pending_, readSize};
          const platform::ReadResult read = input(buffer);
          pending_.erase(0, read.bytes);
          return read;
        }) {}

  void run() {
    Json capabilities = Json::object();
    if (encoding_ != PositionEncoding::Utf16) {
      capabilities["general"]["positionEncodings"] = {"utf-16",
                                                      lsp::positionEncodingName(encoding_)};
    }
    capabilities["textDocument"]["codeAction"]["codeActionLiteralSupport"] = {
        {"codeActionKind", {{"valueSet", {"quickfix"}}}}};
    capabilities["workspace"]["workspaceEdit"]["documentChanges"] =
        shape_ == lsp::WorkspaceEditShape::DocumentChanges;
    const Json initialized = request("initialize", {{"capabilities", capabilities}});
    require(initialized["result"]["capabilities"]["positionEncoding"] ==
                lsp::positionEncodingName(encoding_),
            "the encoding offered is chosen");
    notify("initialized", Json::object());
    while (!script_.empty()) step();
    require(request("shutdown", nullptr)["result"].is_null(), "shutdown answers null");
    notify("exit", nullptr);
    require(server_.exitStatus() == 0, "exit after shutdown is status 0");
  }

 private:
  uint8_t byte() {
    if (script_.empty()) return 0;
    const auto b = static_cast<uint8_t>(script_.front());
    script_.remove_prefix(1);
    return b;
  }
  std::string text() {
    std::string made;
    for (int n = byte() % 10; n > 0; --n) made += kPieces[byte() % kPieces.size()];
    return made;
  }
  // Three documents of one folder, one package for the lock checks across a package. The folder
  // does not exist, so that nothing on disk joins them.
  std::string uri() { return std::string(kFolderUri) + std::to_string(byte() % 3) + ".go"; }
  Json position(const std::string& uri) {
    const auto found = models_.find(uri);
    const size_t lines = found == models_.end() ? 1
                                                : 1 + std::count(found->second.text.begin(),
                                                                 found->second.text.end(), '\n');
    return {{"line", byte() % (lines + 3)}, {"character", byte() % 12}};
  }

  // Hands `body`, framed, to the server through the reader; what it wrote in answer.
  std::vector<Json> deliver(const std::string& body) {
    lsp::appendFramedMessage(pending_, body);
    const lsp::Incoming incoming = reader_.next();
    require(incoming.kind == lsp::Incoming::Kind::Message && incoming.body == body,
            "the reader gives back the body framed");
    written_.clear();
    server_.handle(incoming.body);
    std::vector<Json> messages;
    for (const std::string& message : written_) {
      messages.push_back(checkMessage(message));
      if (messages.back().value("method", "") == "textDocument/publishDiagnostics")
        checkDiagnostics(messages.back()["params"]);
    }
    return messages;
  }

  // Notifications (logMessage, showMessage) may come before a response.
  Json request(std::string_view method, const Json& params) {
    return requestBody(method, params.dump());
  }
  Json requestBody(std::string_view method, std::string_view params) {
    const int64_t id = nextId_++;
    const std::vector<Json> out =
        deliver(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
                std::string(method) + R"(","params":)" + std::string(params) + "}");
    require(!out.empty() && out.back().contains("id") && out.back()["id"] == id,
            "a request is answered last, with its id");
    for (size_t i = 0; i + 1 < out.size(); ++i) {
      require(out[i].contains("method"), "a request is answered once");
    }
    return out.back();
  }
  std::vector<Json> notify(std::string_view method, const Json& params) {
    const std::vector<Json> out =
        deliver(Json({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}).dump());
    for (const Json& message : out)
      require(message.contains("method"), "a notification gets no response");
    return out;
  }

  // Diagnostics are published for open documents only (an empty set once closed), each a
  // lock finding of a known kind whose related sites are in the package's documents.
  void checkDiagnostics(const Json& params) {
    const std::string uri = params.value("uri", "");
    const Json& diagnostics = params["diagnostics"];
    require(diagnostics.is_array(), "diagnostics are an array");
    published_[uri] = diagnostics;
    require(models_.contains(uri) || server_.document(uri) != nullptr || diagnostics.empty(),
            "a document that is not open gets no diagnostic");
    for (const Json& diagnostic : diagnostics) {
      require(diagnostic["severity"] == 2 && diagnostic["source"] == "varnel" &&
                  diagnostic["range"].is_object() && diagnostic["message"].is_string(),
              "a diagnostic is a Warning from varnel with a range and a message");
      require(std::any_of(package::kFindingKinds.begin(), package::kFindingKinds.end(),
                          [&](const package::FindingKindRow& row) {
                            return diagnostic["code"] == row.name;
                          }),
              "a diagnostic's code is a kind of lock finding");
      for (const Json& related : diagnostic.value("relatedInformation", Json::array())) {
        const std::string at = related["location"].value("uri", "");
        require(at.starts_with(kFolderUri) && server_.document(at) != nullptr,
                "a related site is in an open document of the package");
      }
    }
  }

  void checkModels() {
    for (const auto& [uri, model] : models_) {
      const lsp::Document* document = server_.document(uri);
      require(document != nullptr, "a document the model holds is open");
      require(document->text() == encode(model.text), "the text after the edits is the model's");
      require(document->version() == model.version, "the version is the last one given");
    }
  }

  void didChange() {
    const std::string target = uri();
    const int64_t version = byte();
    Json changes = Json::array();
    const auto found = models_.find(target);
    std::optional<std::u32string> edited;
    if (found != models_.end()) edited = found->second.text;
    for (int n = 1 + byte() % 3; n > 0; --n) {
      const std::string replacement = text();
      if (byte() % 6 == 0) {
        changes.push_back({{"text", replacement}});
        if (edited) edited = decode(replacement);
        continue;
      }
      const Json start = position(target);
      const Json end = byte() % 2 == 0 ? start : position(target);
      changes.push_back({{"range", {{"start", start}, {"end", end}}}, {"text", replacement}});
      if (!edited) continue;
      const auto from = modelIndex(*edited, {start["line"], start["character"]}, encoding_);
      const auto to = modelIndex(*edited, {end["line"], end["character"]}, encoding_);
      if (!from || !to || *to < *from) {
        edited.reset();
        continue;
      }
      edited->replace(*from, *to - *from, decode(replacement));
    }
    const std::vector<Json> out = notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", target}, {"version", version}}}, {"contentChanges", changes}});
    if (edited) {
      found->second = {*edited, version};
      require(withoutDiagnostics(out).empty(), "an edit that fits is taken silently");
    } else {
      require(out.size() == 1 && out[0]["method"] == "window/logMessage" &&
                  out[0]["params"]["type"] == 1,
              "a refused edit or an unknown document is logged once, as an error");
    }
  }

  void lockScopes() {
    const std::string target = uri();
    const Json response = request("varnel/lockScopes", {{"textDocument", {{"uri", target}}}});
    const auto found = models_.find(target);
    if (found == models_.end()) {
      require(response.contains("error") && response["error"]["code"] == -32602,
              "a document not open is invalid params");
      return;
    }
    lsp::Document fresh(encode(found->second.text), found->second.version);
    std::string expected;
    lsp::appendLockScopesResult(expected, found->second.version, fresh.analysis(scratch_).scopes);
    require(response["result"] == Json::parse(expected),
            "lockScopes is the fresh analysis of the model's text, with its version");
  }

  void feature(std::string_view method) {
    const std::string target = uri();
    Json params = {{"textDocument", {{"uri", target}}}};
    if (method != "textDocument/codeLens") params["position"] = position(target);
    const Json response = request(method, params);
    if (!models_.contains(target)) {
      require(response.contains("error"), "a feature of a document not open is an error");
      return;
    }
    const Json& result = response["result"];
    if (method == "textDocument/hover") {
      require(result.is_null() || result["contents"]["kind"] == "markdown", "hover is markdown");
    } else {
      require(result.is_array() || (result.is_null() && method != "textDocument/codeLens"),
              "lenses and highlights are arrays (or a null highlight)");
    }
  }

  // A code action request for a range of a document, naming in its context the diagnostics
  // last published for it, none, or members of every wrong shape.
  void codeAction() {
    const std::string target = uri();
    Json context = Json::object();
    switch (byte() % 4) {
      case 0:
        context["diagnostics"] = published_.contains(target) ? published_[target] : Json::array();
        break;
      case 1:
        context["diagnostics"] = Json::array();
        break;
      case 2:
        context["diagnostics"] = {1, nullptr, {{"source", "varnel"}, {"code", 3}}};
        context["only"] = byte() % 2 == 0 ? Json{"quickfix"} : Json{"refactor"};
        break;
      default:
        context = byte() % 2 == 0 ? Json(7) : Json::object();
        break;
    }
    const Json start = position(target);
    const Json params = {{"textDocument", {{"uri", target}}},
                         {"range", {{"start", start}, {"end", byte() % 2 == 0 ? start : position(target)}}},
                         {"context", context}};
    const Json response = request("textDocument/codeAction", params);
    const auto found = models_.find(target);
    if (found == models_.end()) {
      require(response.contains("error") && response["error"]["code"] == -32602,
              "a code action of a document not open is invalid params");
      return;
    }
    const Json& actions = response["result"];
    require(actions.is_array(), "code actions are an array");
    const Json published = published_.contains(target) ? published_[target] : Json::array();
    for (const Json& action : actions) {
      require(action["kind"] == "quickfix" && action["title"].is_string(),
              "a code action is a titled quick fix");
      require(action["diagnostics"].is_array() && action["diagnostics"].size() == 1 &&
                  std::find(published.begin(), published.end(), action["diagnostics"][0]) !=
                      published.end(),
              "a quick fix names one diagnostic last published for its document");
      const Json& edit = action["edit"];
      Json edits;
      if (shape_ == lsp::WorkspaceEditShape::DocumentChanges) {
        require(!edit.contains("changes") && edit["documentChanges"].size() == 1 &&
                    edit["documentChanges"][0]["textDocument"] ==
                        Json({{"uri", target}, {"version", found->second.version}}),
                "documentChanges edit the document at the model's version");
        edits = edit["documentChanges"][0]["edits"];
      } else {
        require(!edit.contains("documentChanges") && edit["changes"].size() == 1 &&
                    edit["changes"].contains(target),
                "changes edit the document alone");
        edits = edit["changes"][target];
      }
      require(edits.is_array() && !edits.empty(), "a quick fix edits");
      std::vector<std::pair<size_t, size_t>> spans;
      for (const Json& textEdit : edits) {
        const Json& range = textEdit["range"];
        const auto from = modelIndex(found->second.text,
                                     {range["start"]["line"], range["start"]["character"]}, encoding_);
        const auto to = modelIndex(found->second.text,
                                   {range["end"]["line"], range["end"]["character"]}, encoding_);
        require(from && to && *from <= *to && textEdit["newText"].is_string(),
                "an edit is a range of the text and a new text");
        spans.emplace_back(*from, *to);
      }
      std::sort(spans.begin(), spans.end());
      for (size_t i = 1; i < spans.size(); ++i)
        require(spans[i - 1].second <= spans[i].first, "a fix's edits do not overlap");
    }
  }

  // `out` less the diagnostics published (the leaks of a document opened, withdrawn at close).
  static std::vector<Json> withoutDiagnostics(std::vector<Json> out) {
    std::erase_if(out, [](const Json& message) {
      return message.contains("method") && message["method"] == "textDocument/publishDiagnostics";
    });
    return out;
  }

  void step() {
    switch (byte() % 11) {
      case 0: {
        const std::string target = uri();
        const int64_t version = byte();
        const std::string content = text();
        require(withoutDiagnostics(notify("textDocument/didOpen", {{"textDocument",
                                                                    {{"uri", target},
                                                                     {"languageId", "go"},
                                                                     {"version", version},
                                                                     {"text", content}}}}))
                    .empty(),
                "didOpen is taken silently, but for the diagnostics of its leaks");
        models_[target] = {decode(content), version};
        break;
      }
      case 1:
      case 2:
        didChange();
        break;
      case 3:
        lockScopes();
        break;
      case 4:
        feature("textDocument/hover");
        break;
      case 5:
        feature("textDocument/documentHighlight");
        break;
      case 6:
        feature("textDocument/codeLens");
        break;
      case 7: {
        const std::string target = uri();
        const std::vector<Json> out = withoutDiagnostics(
            notify("textDocument/didClose", {{"textDocument", {{"uri", target}}}}));
        require(out.size() == (models_.erase(target) == 1 ? 0u : 1u),
                "closing a document not open is logged");
        break;
      }
      case 8: {
        // A body that is no message: an array, or not JSON at all.
        std::string body = "[";
        for (int n = byte() % 32; n > 0 && !script_.empty(); --n)
          body.push_back(static_cast<char>(byte()));
        const std::vector<Json> out = deliver(body);
        require(out.size() == 1 && out[0]["id"].is_null() &&
                    (out[0]["error"]["code"] == -32700 || out[0]["error"]["code"] == -32600),
                "a body that is no message gets one error with a null id");
        break;
      }
      case 9: {
        const BadParams& bad = kBadParams[byte() % kBadParams.size()];
        const Json response = requestBody(bad.method, bad.params);
        require(response.contains("error") && response["error"]["code"] == bad.code,
                "bad params get their error");
        break;
      }
      case 10:
        codeAction();
        break;
    }
    checkModels();
  }

  std::string_view script_;
  PositionEncoding encoding_;
  lsp::WorkspaceEditShape shape_;
  std::vector<std::string> written_;
  lsp::Server server_;
  std::string pending_;
  lsp::MessageReader reader_;
  int64_t nextId_ = 1;
  std::map<std::string, ModelDocument> models_;
  std::map<std::string, Json> published_;  // the diagnostics last published, by URI
  lsp::AnalysisScratch scratch_;
};

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnel;
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t readSize = data[1];
  if ((data[0] & 1) == 0) {
    fuzz::runStream(rest, readSize);
    return 0;
  }
  const auto encoding =
      (data[0] & 2) != 0   ? lsp::PositionEncoding::Utf8
      : (data[0] & 8) != 0 ? lsp::PositionEncoding::Utf32
                           : lsp::PositionEncoding::Utf16;
  const auto shape = (data[0] & 4) != 0 ? lsp::WorkspaceEditShape::DocumentChanges
                                         : lsp::WorkspaceEditShape::Changes;
  fuzz::largeStack().run([&] { fuzz::ScriptRun(rest, readSize, encoding, shape).run(); });
  return 0;
}
