// Decodes one request line (a JSON object) into the reused Request record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "service/wire_records.h"

namespace varnel::service {

// Decodes request lines in one pass over each line. It keeps buffers between lines: the string
// values of a line are collected aside and moved into the record only once the whole line has
// turned out to be valid JSON.
class RequestDecoder {
 public:
  // Decodes `line` into `request` and returns the reason it was rejected, or nothing.
  // - A line that is not one valid JSON value changes nothing.
  // - The literal null is accepted and changes nothing; an array, string, number or boolean is
  //   rejected and changes nothing.
  // - In an object, "id", "file" and "content" are matched exactly, else ignoring ASCII case;
  //   other keys are ignored. Every string value is applied in order (the last one wins); null
  //   leaves the field alone. A value of another kind rejects the line, but the other members,
  //   before and after it, have been applied.
  // - Strings are unescaped; invalid UTF-8 bytes and unpaired surrogate escapes become U+FFFD.
  std::optional<std::string> decode(std::string_view line, Request& request);

  // Frees each buffer of its own holding more than `keptBytes` (the decoded record's fields
  // are left alone).
  void releaseStorageOver(size_t keptBytes);

 private:
  // Unescapes the JSON string starting with the quotation mark at line[at] into `out` and
  // returns the index just past it; nothing (with error_ set) when it is not a valid string.
  std::optional<size_t> decodeString(std::string_view line, size_t at, std::string& out);

  Request pending_;  // this line's string values, swapped into the record once the line is valid
  std::string key_;
  std::string error_;
};

// One-off decoding, for callers without a long-lived decoder.
inline std::optional<std::string> decodeRequest(std::string_view line, Request& request) {
  RequestDecoder decoder;
  return decoder.decode(line, request);
}

}  // namespace varnel::service
