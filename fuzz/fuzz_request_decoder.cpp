// One request line through the JSON request decoder.
//
// Invariants:
// - a line nested deeper than 10,000 levels (objects and arrays, the outer one counted) is never
//   accepted;
// - a line that is not valid JSON leaves the record exactly as it was;
// - an accepted line gives strings that survive a round trip: encoded again with the response
//   encoder's string writer and decoded into a fresh record, they come back byte for byte, and
//   they are valid UTF-8 (the decoder replaced every stray byte);
// - the text, decoded in place, stays the record's after a later line that leaves it unchanged,
//   once the bytes of the line it came in have been reused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "scope_json/scope_json.h"
#include "service/json_validator.h"
#include "service/request_decoder.h"
#include "service/response_encoder.h"
#include "service/wire_records.h"
#include "utf8_oracle.h"

namespace varnel::fuzz {
namespace {

// Deepest nesting of objects and arrays outside strings. Exact for valid JSON, which is all
// that matters: it only judges lines the decoder accepted.
size_t nestingDepth(std::string_view line) {
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::string encodeRequest(const service::Request& request) {
  std::string line = "{\"id\":";
  scope_json::appendJsonString(line, request.ID);
  line += ",\"file\":";
  scope_json::appendJsonString(line, request.File);
  line += ",\"content\":";
  scope_json::appendJsonString(line, request.Content);
  line += '}';
  return line;
}

void checkLine(std::string_view line) {
  // A record that already holds values, as the loop's reused record does after the first line.
  service::Request request{"previous id", "previous.go", "package previous\n"};
  const service::Request before = request;
  std::string decodedInPlace(line);  // the decoder rewrites its line; `line` stays as it came
  service::RequestDecoder decoder;
  const std::optional<std::string> rejected = decoder.decode(decodedInPlace, request);

  if (service::json::validate(line)) {
    require(rejected.has_value(), "a line that is not valid JSON is rejected");
    require(
        request.ID == before.ID && request.File == before.File && request.Content == before.Content,
        "a line that is not valid JSON changes nothing");
    return;
  }
  if (rejected) return;
  require(nestingDepth(line) <= service::json::kMaxNesting,
          "no line nested past the limit is accepted");
  require(isValidUtf8(request.ID) && isValidUtf8(request.File) && isValidUtf8(request.Content),
          "decoded strings are valid UTF-8");

  std::string again = encodeRequest(request);
  service::Request decoded;
  require(!service::RequestDecoder().decode(again, decoded), "a re-encoded request decodes");
  require(decoded.ID == request.ID && decoded.File == request.File &&
              decoded.Content == request.Content,
          "decoded strings survive a round trip");

  // The text may be a view into the line it came in. The next line leaves it unchanged; then
  // the line reader reuses the first line's bytes, and the text must not change with them.
  const std::string text(request.Content);
  std::string next = R"({"id":"next"})";
  require(!decoder.decode(next, request), "a line setting only the id decodes");
  std::fill(decodedInPlace.begin(), decodedInPlace.end(), '#');
  require(request.Content == text, "a text left unchanged outlives the line it came in");
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varnel::fuzz::checkLine(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
