// JSON's whitespace, which may stand between any two tokens of a request line.
#pragma once

#include <cstddef>
#include <string_view>

namespace varnel::service::json {

inline bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline size_t skipWhitespace(std::string_view text, size_t at) {
  while (at < text.size() && isWhitespace(text[at])) ++at;
  return at;
}

}  // namespace varnel::service::json
