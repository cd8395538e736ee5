// The language server's state and its answer to each message: the lifecycle (initialize,
// shutdown, exit), the open documents and the feature requests. It reads message bodies and
// writes message bodies; framing them is the session's job (session.h).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "analyzer/analyzer.h"
#include "lsp/code_actions.h"
#include "lsp/document.h"
#include "lsp/features.h"
#include "lsp/json_rpc.h"
#include "lsp/package_checker.h"
#include "lsp/positions.h"

namespace varnel::lsp {

// Where the server's output goes.
struct ServerOutput {
  std::function<void(std::string_view body)> send;  // one message body for the client
  std::function<void(std::string_view line)> log;   // one line (with its "\n") for standard error
};

// Whether more of the client's messages have arrived already, behind the one handled.
enum class Backlog { None, MessagesWaiting };

class Server {
 public:
  explicit Server(ServerOutput output) : output_(std::move(output)) {}

  // Handles one message body: answers a request (every request gets exactly one response, in
  // the order they came), takes a notification. With messages waiting, the package check an
  // edit asks for waits: the next edit does it, or any other message before it is handled, so
  // that a burst of edits costs one check and every answer comes after its diagnostics. Must run on a stack of syntax::kParseStackBytes (the
  // analysis parses).
  void handle(std::string_view body, Backlog backlog = Backlog::None);

  // Set once the exit notification came: 0 when shutdown was asked before it, else 1.
  std::optional<int> exitStatus() const { return exitStatus_; }

  // The open document that `uri` names, or nullptr: what the edits made of it, for checks.
  const Document* document(std::string_view uri) const {
    const auto found = documents_.find(uri);
    return found == documents_.end() ? nullptr : &found->second;
  }

 private:
  // The lifecycle: requests other than initialize wait for it; after shutdown, only exit counts.
  enum class Phase { Uninitialized, Running, ShutDown };

  void handleMessage(std::string_view body);
  void handleRequest(const Json& id, std::string_view method, Json& params);
  void handleNotification(std::string_view method, Json& params);
  // Reports on standard error and to the client (window/logMessage, as an error).
  void logError(const std::string& message);

  // The handlers, one per row of methods.def.
#define LSP_REQUEST(name, handler) void handler(Json& params, std::string& result);
#define LSP_NOTIFICATION(name, handler) void handler(Json& params);
#include "lsp/methods.def"
#undef LSP_REQUEST
#undef LSP_NOTIFICATION

  // A request's handler appends its result's JSON text to `result`.
  using RequestHandler = void (Server::*)(Json& params, std::string& result);
  using NotificationHandler = void (Server::*)(Json& params);
  // The handler of a method in methods.def; nullptr for any other.
  static RequestHandler requestHandler(std::string_view method);
  static NotificationHandler notificationHandler(std::string_view method);

  // The open document that params.textDocument.uri names.
  Document& openDocument(const Json& params);
  // The document's analysis (its scopes and held regions).
  const DocumentAnalysis& analyzed(Document& document, std::string_view uri);
  // Checks the package of the open document `uri` (see package_checker.h) and publishes the
  // diagnostics of each open document of it whose set changed.
  void checkPackageOf(std::string_view uri, CheckedPackages packages, Freshness freshness);
  // The checks edits put off while messages were waiting.
  void checkPutOff();
  // Publishes `diagnostics` for `uri` unless they are what was published last.
  void publishDiagnostics(std::string_view uri, const Json& diagnostics);

  ServerOutput output_;
  Phase phase_ = Phase::Uninitialized;
  std::optional<int> exitStatus_;
  PositionEncoding encoding_ = PositionEncoding::Utf16;
  std::map<std::string, Document, std::less<>> documents_;  // by URI
  ShownRegions shown_ = ShownRegions::FlowFollowing;
  // Whether the client watches the .go files for the server (dynamic registration of
  // workspace/didChangeWatchedFiles, asked at initialized); otherwise the folder is read again
  // at didOpen and didSave.
  bool clientWatches_ = false;
  // Whether the client takes code actions as literals (capabilities.textDocument.codeAction.
  // codeActionLiteralSupport): only then are quick fixes offered, a client without it expecting
  // commands; and the shape of the WorkspaceEdits it takes.
  bool codeActionLiterals_ = false;
  WorkspaceEditShape editShape_ = WorkspaceEditShape::Changes;
  PackageChecker packages_;
  Backlog backlog_ = Backlog::None;  // of the message being handled
  std::set<std::string, std::less<>> putOff_;  // the edited documents whose check waits
  // The findings of each open document, for its hovers.
  std::map<std::string, std::vector<ShownFinding>, std::less<>> findings_;
  // The diagnostics last published for each URI, as JSON text, while not empty.
  std::map<std::string, std::string, std::less<>> published_;
  AnalysisScratch scratch_;  // reused by every analysis
  std::string response_;     // reused: a large answer's pages are not faulted in afresh each time
};

}  // namespace varnel::lsp
