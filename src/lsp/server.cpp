#include "lsp/server.h"

#include <algorithm>
#include <array>
#include <vector>

#include "lsp/features.h"
#include "lsp/package_diagnostics.h"
#include "lsp/params.h"
#include "storage/reused_buffers.h"

namespace varnel::lsp {
namespace {

// window/showMessage and window/logMessage types.
constexpr int kMessageError = 1;
constexpr int kMessageInfo = 3;

// TextDocumentSyncKind.Incremental: didChange carries edits.
constexpr int kIncrementalSync = 2;

// The id of the server's one request, client/registerCapability for the file watcher, and of
// the registration it asks for.
constexpr std::string_view kWatchRequestId = "varnel/watchGoFiles";
constexpr std::string_view kWatchRegistrationId = "varnel-go-files";

// FileChangeType values of workspace/didChangeWatchedFiles, in order from 1.
constexpr std::array kFileChanges = {FileChange::Created, FileChange::Changed, FileChange::Deleted};

// One row of a table of methods made from methods.def.
template <class Handler>
struct MethodRow {
  std::string_view name;
  Handler handler;
};

// The handler of `method` in `rows`; nullptr when it has none.
template <class Handler, size_t count>
Handler handlerOf(const std::array<MethodRow<Handler>, count>& rows, std::string_view method) {
  for (const MethodRow<Handler>& row : rows) {
    if (row.name == method) return row.handler;
  }
  return nullptr;
}

}  // namespace

Server::RequestHandler Server::requestHandler(std::string_view method) {
  static constexpr std::array kRows = {
#define LSP_REQUEST(name, handler) MethodRow<RequestHandler>{name, &Server::handler},
#define LSP_NOTIFICATION(name, handler)
#include "lsp/methods.def"
#undef LSP_REQUEST
#undef LSP_NOTIFICATION
  };
  return handlerOf(kRows, method);
}

Server::NotificationHandler Server::notificationHandler(std::string_view method) {
  static constexpr std::array kRows = {
#define LSP_REQUEST(name, handler)
#define LSP_NOTIFICATION(name, handler) MethodRow<NotificationHandler>{name, &Server::handler},
#include "lsp/methods.def"
#undef LSP_REQUEST
#undef LSP_NOTIFICATION
  };
  return handlerOf(kRows, method);
}

void Server::handle(std::string_view body, Backlog backlog) {
  backlog_ = backlog;
  handleMessage(body);
  if (backlog == Backlog::None) checkPutOff();
}

void Server::handleMessage(std::string_view body) {
  const auto refuse = [&](const Json& id, ErrorCode code, std::string_view message) {
    output_.send(errorResponse(id, code, message));
  };
  if (nestsTooDeep(body)) {
    refuse(nullptr, ErrorCode::ParseError,
           "Parse error: arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) +
               " levels");
    return;
  }
  Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    refuse(nullptr, ErrorCode::ParseError, "Parse error: the message is not valid JSON");
    return;
  }
  if (!message.is_object()) {
    refuse(nullptr, ErrorCode::InvalidRequest, "Invalid request: a message is a JSON object");
    return;
  }

  Json id = nullptr;
  const auto idMember = message.find("id");
  const bool isRequest = idMember != message.end();
  if (isRequest) {
    if (!idMember->is_number_integer() && !idMember->is_string()) {
      refuse(nullptr, ErrorCode::InvalidRequest,
             "Invalid request: \"id\" must be an integer or a string");
      return;
    }
    id = *idMember;
  }
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    refuse(id, ErrorCode::InvalidRequest, "Invalid request: \"jsonrpc\" must be \"2.0\"");
    return;
  }
  const auto method = message.find("method");
  if (method == message.end()) {
    // A response: only to the server's one request, the watcher's registration. When the
    // client refuses it, the folders are read again at didOpen and didSave instead.
    if (isRequest && (message.contains("result") || message.contains("error"))) {
      if (id == kWatchRequestId && message.contains("error") && clientWatches_) {
        clientWatches_ = false;
        output_.log("varnel-go-lsp: the client refused to watch the .go files; they are read "
                    "again at didOpen and didSave\n");
      }
      return;
    }
    refuse(id, ErrorCode::InvalidRequest, "Invalid request: \"method\" is missing");
    return;
  }
  if (!method->is_string()) {
    refuse(id, ErrorCode::InvalidRequest, "Invalid request: \"method\" must be a string");
    return;
  }
  Json params = Json::object();
  if (const auto given = message.find("params"); given != message.end() && !given->is_null()) {
    if (!given->is_object() && !given->is_array()) {
      refuse(id, ErrorCode::InvalidRequest,
             "Invalid request: \"params\" must be an object or an array");
      return;
    }
    params = std::move(*given);
  }

  const std::string& name = method->get_ref<const std::string&>();
  if (isRequest) {
    handleRequest(id, name, params);
  } else {
    handleNotification(name, params);
  }
}

void Server::handleRequest(const Json& id, std::string_view method, Json& params) {
  const auto refuse = [&](ErrorCode code, std::string_view message) {
    output_.send(errorResponse(id, code, message));
  };
  if (phase_ == Phase::Uninitialized && method != "initialize") {
    refuse(ErrorCode::ServerNotInitialized, "the server is not initialized: initialize first");
    return;
  }
  if (phase_ == Phase::ShutDown) {
    refuse(ErrorCode::InvalidRequest, "the server is shut down: only exit is taken now");
    return;
  }
  if (phase_ == Phase::Running && method == "initialize") {
    refuse(ErrorCode::InvalidRequest, "initialize may be sent only once");
    return;
  }
  const RequestHandler handler = requestHandler(method);
  if (handler == nullptr) {
    refuse(ErrorCode::MethodNotFound, "unknown method: " + std::string(method));
    return;
  }
  checkPutOff();  // what the client saw before it asked comes first
  try {
    beginResultResponse(response_, id);
    (this->*handler)(params, response_);
    endResultResponse(response_);
    output_.send(response_);
  } catch (const RequestError& error) {
    refuse(error.code, error.message);
  } catch (const Json::exception& error) {
    refuse(ErrorCode::InternalError, error.what());
  }
  storage::releaseStorageOver(response_, storage::kKeptBufferBytes);
}

void Server::handleNotification(std::string_view method, Json& params) {
  const NotificationHandler handler = notificationHandler(method);
  // Before initialize and after shutdown, every notification but exit is dropped.
  if (handler != &Server::exit && phase_ != Phase::Running) return;
  if (handler == nullptr) {
    if (!method.starts_with("$/")) {
      output_.log("varnel-go-lsp: ignored the unknown notification " + std::string(method) + "\n");
    }
    return;
  }
  // Only a burst of edits puts a check off: anything else sees it done first.
  if (handler != &Server::didChange) checkPutOff();
  try {
    (this->*handler)(params);
  } catch (const RequestError& error) {
    logError(std::string(method) + ": " + error.message);
  } catch (const Json::exception& error) {
    logError(std::string(method) + ": " + error.what());
  }
}

void Server::logError(const std::string& message) {
  output_.log("varnel-go-lsp: " + message + "\n");
  output_.send(
      notificationMessage("window/logMessage", {{"type", kMessageError}, {"message", message}}));
}

Document& Server::openDocument(const Json& params) {
  const std::string_view uri = documentUri(params);
  const auto found = documents_.find(uri);
  if (found == documents_.end()) {
    throw RequestError{ErrorCode::InvalidParams, "the document is not open: " + std::string(uri)};
  }
  return found->second;
}

// The lifecycle.

void Server::initialize(Json& params, std::string& out) {
  encoding_ = PositionEncoding::Utf16;
  clientWatches_ = false;
  codeActionLiterals_ = false;
  editShape_ = WorkspaceEditShape::Changes;
  if (const Json* capabilities =
          member(params, "params", "capabilities", Json::value_t::object, Presence::Optional)) {
    if (const Json* general = member(*capabilities, "params.capabilities", "general",
                                     Json::value_t::object, Presence::Optional)) {
      if (const Json* encodings =
              member(*general, "params.capabilities.general", "positionEncodings",
                     Json::value_t::array, Presence::Optional)) {
        // UTF-8 counts the text's own bytes: it wins when offered; then UTF-32, whose
        // characters are the text's code points; else UTF-16, which every client knows.
        bool utf32 = false;
        for (const Json& offered : *encodings) {
          if (!offered.is_string()) continue;
          const auto named = positionEncodingNamed(offered.get_ref<const std::string&>());
          if (named == PositionEncoding::Utf8) encoding_ = PositionEncoding::Utf8;
          if (named == PositionEncoding::Utf32) utf32 = true;
        }
        if (utf32 && encoding_ != PositionEncoding::Utf8) encoding_ = PositionEncoding::Utf32;
      }
    }
    if (const Json* workspace = member(*capabilities, "params.capabilities", "workspace",
                                       Json::value_t::object, Presence::Optional)) {
      if (const Json* watched =
              member(*workspace, "params.capabilities.workspace", "didChangeWatchedFiles",
                     Json::value_t::object, Presence::Optional)) {
        const Json* dynamic =
            member(*watched, "params.capabilities.workspace.didChangeWatchedFiles",
                   "dynamicRegistration", Json::value_t::boolean, Presence::Optional);
        clientWatches_ = dynamic != nullptr && dynamic->get<bool>();
      }
      if (const Json* edits = member(*workspace, "params.capabilities.workspace", "workspaceEdit",
                                     Json::value_t::object, Presence::Optional)) {
        const Json* documentChanges =
            member(*edits, "params.capabilities.workspace.workspaceEdit", "documentChanges",
                   Json::value_t::boolean, Presence::Optional);
        if (documentChanges != nullptr && documentChanges->get<bool>())
          editShape_ = WorkspaceEditShape::DocumentChanges;
      }
    }
    if (const Json* document = member(*capabilities, "params.capabilities", "textDocument",
                                      Json::value_t::object, Presence::Optional)) {
      if (const Json* actions = member(*document, "params.capabilities.textDocument", "codeAction",
                                       Json::value_t::object, Presence::Optional)) {
        codeActionLiterals_ =
            member(*actions, "params.capabilities.textDocument.codeAction",
                   "codeActionLiteralSupport", Json::value_t::object, Presence::Optional) != nullptr;
      }
    }
  }
  // "initializationOptions": {"lockRegions": "pairing"} shows the daemon's pairing in lenses and
  // hovers instead of the flow-following regions.
  shown_ = ShownRegions::FlowFollowing;
  if (const Json* options = member(params, "params", "initializationOptions", Json::value_t::object,
                                   Presence::Optional)) {
    if (const Json* regions = member(*options, "params.initializationOptions", "lockRegions",
                                     Json::value_t::string, Presence::Optional)) {
      if (*regions == "pairing") shown_ = ShownRegions::Pairing;
    }
  }
  phase_ = Phase::Running;
  Json capabilities = {
      {"positionEncoding", positionEncodingName(encoding_)},
      {"textDocumentSync",
       {{"openClose", true}, {"change", kIncrementalSync}, {"save", {{"includeText", false}}}}},
      {"codeLensProvider", {{"resolveProvider", false}}},
      {"hoverProvider", true},
      {"documentHighlightProvider", true},
      {"executeCommandProvider", {{"commands", {kShowScopeCommand}}}},
  };
  if (codeActionLiterals_)
    capabilities["codeActionProvider"] = {{"codeActionKinds", {kQuickFixKind}}};
  const Json result = {{"capabilities", capabilities},
                       {"serverInfo", {{"name", "varnel-go-lsp"}, {"version", VARNEL_VERSION}}}};
  out += jsonText(result);
}

void Server::shutdown(Json&, std::string& out) {
  phase_ = Phase::ShutDown;
  out += "null";
}

// A client that can register watchers dynamically is asked to report the .go files' changes.
void Server::initialized(Json&) {
  if (!clientWatches_) return;
  const Json watcher = {{"globPattern", "**/*.go"}};
  const Json registration = {{"id", kWatchRegistrationId},
                             {"method", "workspace/didChangeWatchedFiles"},
                             {"registerOptions", {{"watchers", {watcher}}}}};
  output_.send(jsonText(Json{{"jsonrpc", "2.0"},
                             {"id", kWatchRequestId},
                             {"method", "client/registerCapability"},
                             {"params", {{"registrations", {registration}}}}}));
}

void Server::exit(Json&) {
  exitStatus_ = phase_ == Phase::ShutDown ? 0 : 1;
}

// Requests are answered one by one as they come, so a cancellation always finds its request
// answered already.
void Server::cancelRequest(Json&) {}

// The server writes no trace, whatever the level.
void Server::setTrace(Json&) {}

// The documents.

void Server::didOpen(Json& params) {
  const std::string_view uri = documentUri(params);
  Json& document = params["textDocument"];
  member(document, "params.textDocument", "languageId", Json::value_t::string, Presence::Optional);
  const int64_t version = integerMember(document, "params.textDocument", "version");
  member(document, "params.textDocument", "text", Json::value_t::string);
  std::string text = std::move(document["text"].get_ref<std::string&>());
  documents_.insert_or_assign(std::string(uri), Document(std::move(text), version));
  packages_.opened(uri);
  putOff_.erase(std::string(uri));
  checkPackageOf(uri, CheckedPackages::OfTheDocument,
                 clientWatches_ ? Freshness::AsNotified : Freshness::CheckedOnDisk);
}

void Server::didChange(Json& params) {
  Document& document = openDocument(params);
  const int64_t version = integerMember(params["textDocument"], "params.textDocument", "version");
  const Json& changes = *member(params, "params", "contentChanges", Json::value_t::array);
  std::vector<TextChange> edits;
  edits.reserve(changes.size());
  for (const Json& change : changes) {
    if (!change.is_object()) {
      throw RequestError{ErrorCode::InvalidParams,
                         "each of params.contentChanges must be an object"};
    }
    TextChange edit;
    edit.text = stringMember(change, "params.contentChanges[]", "text");
    if (member(change, "params.contentChanges[]", "range", Json::value_t::object,
               Presence::Optional)) {
      edit.range = rangeMember(change, "params.contentChanges[]", "range");
    }
    edits.push_back(edit);
  }
  if (auto refused = document.applyChanges(edits, encoding_, version)) {
    logError("textDocument/didChange of " + std::string(documentUri(params)) + " refused: " +
             *refused + "; the document stays at version " + std::to_string(document.version()));
    return;
  }
  if (backlog_ == Backlog::MessagesWaiting) {
    putOff_.insert(std::string(documentUri(params)));
    return;
  }
  putOff_.erase(std::string(documentUri(params)));
  checkPackageOf(documentUri(params), CheckedPackages::OfTheDocument, Freshness::AsNotified);
}

// Without a watcher, a save is when the folder's other files may have changed too (a save of
// all, a formatter run on the package).
void Server::didSave(Json& params) {
  openDocument(params);  // refuses a document that is not open
  if (clientWatches_) return;
  checkPackageOf(documentUri(params), CheckedPackages::EveryOpen, Freshness::CheckedOnDisk);
}

void Server::didChangeWatchedFiles(Json& params) {
  const Json& changes = *member(params, "params", "changes", Json::value_t::array);
  std::vector<std::string> folders;
  for (const Json& change : changes) {
    if (!change.is_object()) {
      throw RequestError{ErrorCode::InvalidParams, "each of params.changes must be an object"};
    }
    const std::string_view uri = stringMember(change, "params.changes[]", "uri");
    const int64_t type = integerMember(change, "params.changes[]", "type");
    if (type < 1 || type > static_cast<int64_t>(kFileChanges.size())) {
      throw RequestError{ErrorCode::InvalidParams,
                         "params.changes[].type must be 1, 2 or 3, not " + std::to_string(type)};
    }
    const auto folder = packages_.fileChanged(uri, kFileChanges[static_cast<size_t>(type - 1)]);
    if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end())
      folders.push_back(*folder);
  }
  for (const std::string& folder : folders) {
    const std::vector<std::string> open = packages_.openIn(folder);
    if (!open.empty()) checkPackageOf(open.front(), CheckedPackages::EveryOpen, Freshness::AsNotified);
  }
}

void Server::didClose(Json& params) {
  openDocument(params);  // refuses a document that is not open
  const std::string uri(documentUri(params));
  documents_.erase(documents_.find(uri));
  packages_.closed(uri);
  putOff_.erase(std::string(uri));
  findings_.erase(uri);
  publishDiagnostics(uri, Json::array());
  // The rest of its package sees its file on disk again.
  if (const auto folder = PackageChecker::folderOfUri(uri)) {
    const std::vector<std::string> open = packages_.openIn(*folder);
    if (!open.empty()) checkPackageOf(open.front(), CheckedPackages::EveryOpen, Freshness::AsNotified);
  }
}

const DocumentAnalysis& Server::analyzed(Document& document, std::string_view) {
  return document.analysis(scratch_);
}

void Server::checkPutOff() {
  while (!putOff_.empty()) {
    const std::string uri = std::move(putOff_.extract(putOff_.begin()).value());
    if (documents_.contains(uri))
      checkPackageOf(uri, CheckedPackages::OfTheDocument, Freshness::AsNotified);
  }
}

void Server::checkPackageOf(std::string_view uri, CheckedPackages packages, Freshness freshness) {
  auto found = packages_.check(uri, packages, documents_, freshness, encoding_,
                               [&](const std::string& line) { output_.log(line); });
  for (auto& [checked, shown] : found) {
    publishDiagnostics(checked, shown.diagnostics);
    if (shown.findings.empty()) {
      findings_.erase(checked);
    } else {
      findings_.insert_or_assign(checked, std::move(shown.findings));
    }
  }
}

void Server::publishDiagnostics(std::string_view uri, const Json& diagnostics) {
  std::string text = jsonText(diagnostics);
  const auto last = published_.find(uri);
  if (last == published_.end() ? diagnostics.empty() : last->second == text) return;
  output_.send(notificationMessage("textDocument/publishDiagnostics",
                                   {{"uri", uri}, {"diagnostics", diagnostics}}));
  if (diagnostics.empty()) {
    published_.erase(last);
  } else {
    published_.insert_or_assign(std::string(uri), std::move(text));
  }
}

// The features.

void Server::codeLens(Json& params, std::string& out) {
  Document& document = openDocument(params);
  const DocumentAnalysis& analysis = analyzed(document, documentUri(params));
  out += jsonText(
      codeLenses(shownScopes(analysis, shown_), document.lines(), encoding_, documentUri(params)));
}

void Server::hover(Json& params, std::string& out) {
  Document& document = openDocument(params);
  const Position position = positionMember(params, "params", "position");
  if (position.line >= document.lines().lineCount()) {
    out += "null";
    return;
  }
  Json result = hoverResult(analyzed(document, documentUri(params)), position.line, shown_);
  const auto findings = findings_.find(documentUri(params));
  if (findings != findings_.end()) {
    const std::string notes = findingHoverNotes(findings->second, position.line);
    if (!notes.empty()) {
      std::string markdown = result.is_null() ? std::string()
                                              : result["contents"]["value"].get<std::string>() + "\n";
      markdown += "Lock findings on line " + std::to_string(position.line + 1) + ":\n\n" + notes;
      result = {{"contents", {{"kind", "markdown"}, {"value", markdown}}}};
    }
  }
  out += jsonText(result);
}

void Server::documentHighlight(Json& params, std::string& out) {
  Document& document = openDocument(params);
  const Position position = positionMember(params, "params", "position");
  const std::optional<size_t> offset = document.lines().offsetOf(position, encoding_);
  if (!offset) {
    out += "null";
    return;
  }
  out += jsonText(
      documentHighlights(document.analysis(scratch_), document.lines(), encoding_, *offset));
}

// The fixes are those of the findings last published, which are of the document's current text:
// any check an edit put off is done before a request is handled. Should the kept check be of
// other texts all the same, the package is checked first, so that every edit offered applies
// to the version it names.
void Server::codeAction(Json& params, std::string& out) {
  const Document& document = openDocument(params);
  const std::string_view uri = documentUri(params);
  const CodeActionQuery query = readCodeActionQuery(params);
  if (!codeActionLiterals_ || !query.quickFixes) {
    out += "[]";
    return;
  }
  const auto wanted = [&](const ShownFinding& finding) { return asksFor(query, finding); };
  const auto log = [&](const std::string& line) { output_.log(line); };
  auto found = packages_.fixesOf(uri, wanted, documents_, encoding_, log);
  if (!found) {
    checkPackageOf(uri, CheckedPackages::OfTheDocument, Freshness::AsNotified);
    found = packages_.fixesOf(uri, wanted, documents_, encoding_, log);
  }
  if (!found) {
    out += "[]";
    return;
  }
  out += jsonText(
      codeActions(*found, document.lines(), encoding_, uri, document.version(), editShape_));
}

void Server::executeCommand(Json& params, std::string& out) {
  const std::string_view command = stringMember(params, "params", "command");
  if (command != kShowScopeCommand) {
    throw RequestError{ErrorCode::InvalidParams, "unknown command: " + std::string(command)};
  }
  // The arguments a lens gives: the document's URI and the scope's start line.
  const Json& arguments = *member(params, "params", "arguments", Json::value_t::array);
  if (arguments.size() != 2 || !arguments[0].is_string() || !arguments[1].is_number_integer()) {
    throw RequestError{ErrorCode::InvalidParams,
                       "params.arguments must be a document URI and a line number"};
  }
  Json target = {{"textDocument", {{"uri", arguments[0]}}}};
  Document& document = openDocument(target);
  std::string message;
  for (const analyzer::LockScope& scope :
       shownScopes(analyzed(document, arguments[0].get_ref<const std::string&>()), shown_)) {
    if (scope.StartLine != arguments[1]) continue;
    message += (message.empty() ? "" : "; ") + scopeSummary(scope);
  }
  if (message.empty()) message = "No lock is taken on line " + jsonText(arguments[1]) + " now";
  output_.send(
      notificationMessage("window/showMessage", {{"type", kMessageInfo}, {"message", message}}));
  out += "null";
}

void Server::lockScopes(Json& params, std::string& out) {
  Document& document = openDocument(params);
  appendLockScopesResult(out, document.version(), analyzed(document, documentUri(params)).scopes);
}

void Server::heldRegions(Json& params, std::string& out) {
  Document& document = openDocument(params);
  appendHeldRegionsResult(out, document.version(), analyzed(document, documentUri(params)).held);
}

}  // namespace varnel::lsp
