#include "lsp/json_rpc.h"

namespace varnel::lsp {

bool nestsTooDeep(std::string_view body) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, whatever it is, does not end the string
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void beginResultResponse(std::string& message, const Json& id) {
  message = "{\"jsonrpc\":\"2.0\",\"id\":";
  message += jsonText(id);
  message += ",\"result\":";
}

void endResultResponse(std::string& message) {
  message.push_back('}');
}

std::string errorResponse(const Json& id, ErrorCode code, std::string_view message) {
  const Json error = {{"code", static_cast<int>(code)}, {"message", message}};
  return "{\"jsonrpc\":\"2.0\",\"id\":" + jsonText(id) + ",\"error\":" + jsonText(error) + "}";
}

std::string notificationMessage(std::string_view method, const Json& params) {
  const Json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  return jsonText(message);
}

}  // namespace varnel::lsp
