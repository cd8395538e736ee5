// Decodes one request line (a JSON object) into the reused Request record.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "service/wire_records.h"

namespace varnel::service {

// Decodes request lines in one pass over each line, unescaping strings in place: the source
// text is handed on as a view into the line rather than copied. It keeps buffers between
// lines; a line's values reach the record only once the whole line has turned out to be valid.
class RequestDecoder {
 public:
  // Decodes `line` into `request` and returns the reason it was rejected, or nothing.
  // - A line that is not one valid JSON value changes nothing in the record.
  // - The literal null is accepted and changes nothing; an array, string, number or boolean is
  //   rejected and changes nothing.
  // - In an object, "id", "file" and "content" are matched exactly, else ignoring ASCII case;
  //   other keys are ignored. Every string value is applied in order (the last one wins); null
  //   leaves the field alone. A value of another kind rejects the line, but the other members,
  //   before and after it, have been applied.
  // - Strings are unescaped; invalid UTF-8 bytes and unpaired surrogate escapes become U+FFFD.
  // The bytes of `line` are rewritten whatever the outcome. Afterwards request.Content is a
  // view into `line` when the line set it, and otherwise into the decoder's own storage: a
  // text that an earlier line set is copied there, so request.Content must still be readable
  // when this is called (the line reader keeps the line before the current one in place).
  std::optional<std::string> decode(std::span<char> line, Request& request);

  // Frees each buffer of its own holding more than `keptBytes`, except the one that holds the
  // text of `request` (the loop's record, which is decoded into next).
  void releaseStorageOver(size_t keptBytes, const Request& request);

 private:
  std::optional<std::string> decodeMembers(std::span<char> line, Request& request,
                                           bool& contentSet);
  // Unescapes the JSON string starting with the quotation mark at line[at]: in place, or in
  // `aside` once it no longer fits there, with `text` viewing the result. Returns the index
  // just past the string; nothing (with error_ set) when it is not a valid string.
  std::optional<size_t> decodeString(std::span<char> line, size_t at, std::string& aside,
                                     std::string_view& text);

  // This line's values, applied to the record once the whole line is valid.
  std::string pendingId_;
  std::string pendingFile_;
  std::string_view pendingContent_;
  std::string scratch_;       // keys and the other values, when they outgrow their place
  std::string contentAside_;  // the text, when it outgrows its place in the line
  std::string keptContent_;   // the record's text, when it no longer is in its line
  std::string error_;
};

}  // namespace varnel::service
