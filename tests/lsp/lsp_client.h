// Test-only: the built language server as a child process, and a client that talks to it in
// framed JSON-RPC messages. The command is the built executable, or the space-separated prefix
// in the environment variable VARNEL_LSP (for example a wrapper that runs the Windows build
// under wine).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace varnel::lsp::testing {

using Json = nlohmann::json;
using varnel::testing::Finished;

// A framed message: the Content-Length header and `body`.
std::string framed(std::string_view body);

// True when the server under test is the Windows build run by wine (VARNEL_LSP names wine),
// which sees no dangling symbolic link of the POSIX side.
bool testingUnderWine();

class LspClient {
 public:
  LspClient();

  // Writes bytes as they are, or one message framed.
  void sendRaw(std::string_view bytes);
  void send(const Json& message);
  void notify(std::string_view method, const Json& params);

  // Sends a request with the next id and returns its response (the whole message). The
  // notifications and requests the server sends before it are kept in takeNotifications().
  Json request(std::string_view method, const Json& params);
  // The result of a request; fails the test on an error response.
  Json result(std::string_view method, const Json& params);

  // The next message the server writes; nothing when its output ends or after a minute.
  std::optional<Json> receive();

  // initialize (offering the position encodings given, none when empty) and initialized; the
  // initialize result.
  Json initialize(const std::vector<std::string>& positionEncodings = {});
  void open(std::string_view uri, std::string_view text, int64_t version = 1);

  // The notifications (and the server's requests) received so far, taken out.
  std::vector<Json> takeNotifications();

  // Closes the input and waits for the server to exit.
  Finished finish() { return process_.finish(); }
  const std::string& errorOutput() const { return process_.errorOutput(); }

 private:
  varnel::testing::ChildProcess process_;
  int64_t nextId_ = 1;
  std::vector<Json> notifications_;
};

}  // namespace varnel::lsp::testing
