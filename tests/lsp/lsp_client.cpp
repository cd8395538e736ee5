#include "lsp_client.h"

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace varnel::lsp::testing {

std::string framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

bool testingUnderWine() {
  const char* command = std::getenv("VARNEL_LSP");
  return command != nullptr && std::string_view(command).find("wine") != std::string_view::npos;
}

LspClient::LspClient() : process_(varnel::testing::commandWords("VARNEL_LSP", VARNEL_LSP_PATH)) {}

void LspClient::sendRaw(std::string_view bytes) {
  process_.write(bytes);
}

void LspClient::send(const Json& message) {
  sendRaw(framed(message.dump()));
}

void LspClient::notify(std::string_view method, const Json& params) {
  send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::optional<Json> LspClient::receive() {
  std::optional<size_t> length;
  for (;;) {
    const std::optional<std::string> line = process_.readLine();
    if (!line) return std::nullopt;
    if (*line == "\r\n") break;
    const std::string prefix = "Content-Length: ";
    if (line->starts_with(prefix)) length = std::stoul(line->substr(prefix.size()));
  }
  EXPECT_TRUE(length.has_value()) << "a message without Content-Length";
  if (!length) return std::nullopt;
  const std::optional<std::string> body = process_.readBytes(*length);
  if (!body) return std::nullopt;
  Json message = Json::parse(*body, nullptr, false);
  EXPECT_FALSE(message.is_discarded()) << *body;
  return message;
}

Json LspClient::request(std::string_view method, const Json& params) {
  const int64_t id = nextId_++;
  send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  for (;;) {
    std::optional<Json> message = receive();
    if (!message) {
      ADD_FAILURE() << "no response to " << method << "; standard error: " << errorOutput();
      return nullptr;
    }
    if (!message->contains("id") || message->contains("method")) {
      // A notification, or a request of the server's own (client/registerCapability).
      notifications_.push_back(std::move(*message));
      continue;
    }
    EXPECT_EQ((*message)["id"], id) << message->dump();
    return *message;
  }
}

Json LspClient::result(std::string_view method, const Json& params) {
  Json response = request(method, params);
  EXPECT_TRUE(response.contains("result")) << method << ": " << response.dump();
  return response["result"];
}

Json LspClient::initialize(const std::vector<std::string>& positionEncodings) {
  Json capabilities = Json::object();
  if (!positionEncodings.empty()) capabilities["general"]["positionEncodings"] = positionEncodings;
  Json result = this->result(
      "initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", capabilities}});
  notify("initialized", Json::object());
  return result;
}

void LspClient::open(std::string_view uri, std::string_view text, int64_t version) {
  notify("textDocument/didOpen",
         {{"textDocument",
           {{"uri", uri}, {"languageId", "go"}, {"version", version}, {"text", text}}}});
}

std::vector<Json> LspClient::takeNotifications() {
  // Messages the server wrote after the last response are read once a request follows them.
  return std::exchange(notifications_, {});
}

}  // namespace varnel::lsp::testing
