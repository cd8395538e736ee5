// The records that cross the process boundary: one decoded request line, one response line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"

namespace varnel::service {

// Decoded from one request line. The loop keeps one and decodes every line into it, so a field
// a line does not set keeps the value an earlier line gave it.
struct Request {
  std::string ID;    // "id": the host's identifier, echoed back
  std::string File;  // "file": labels the text for the parser; nothing is read from disk
  // "content": the Go source text. Not copied: it is unescaped in place in the line it came in,
  // and the decoder keeps a copy only once a later line leaves it unchanged (RequestDecoder).
  std::string_view Content;
};

// Encoded as one response line.
struct Response {
  std::string ID;
  std::string File;
  std::optional<std::vector<analyzer::LockScope>> Scopes;  // absent: written as null
  std::string Error;                                       // written only when not empty
};

}  // namespace varnel::service
