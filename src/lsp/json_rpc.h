// JSON-RPC 2.0 as the Language Server Protocol uses it: the error codes, the exception that
// answers a request with one, and the texts of responses and notifications.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace varnel::lsp {

using Json = nlohmann::json;

enum class ErrorCode : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  ServerNotInitialized = -32002,
};

// Thrown by a method's handler: the error a request is answered with (a notification's is
// logged). Caught only where the message is dispatched.
struct RequestError {
  ErrorCode code;
  std::string message;
};

// The deepest nesting of arrays and objects a message may have. The JSON library builds
// values with nested allocations, so a body of millions of "[" is refused before it is parsed.
inline constexpr size_t kMaxJsonDepth = 512;

// True when `body` nests arrays and objects deeper than kMaxJsonDepth (counted outside strings,
// whatever else the body holds). One pass, no allocation.
bool nestsTooDeep(std::string_view body);

// The compact JSON text of `value`; bytes that are not UTF-8 become U+FFFD, never an exception.
std::string jsonText(const Json& value);

// The texts of the messages the server writes. `id` is the request's (an integer or a string),
// or null when the request's id could not be read. A result response is written in two steps
// around its result, appended to `message` between them.
void beginResultResponse(std::string& message, const Json& id);
void endResultResponse(std::string& message);
std::string errorResponse(const Json& id, ErrorCode code, std::string_view message);
std::string notificationMessage(std::string_view method, const Json& params);

}  // namespace varnel::lsp
