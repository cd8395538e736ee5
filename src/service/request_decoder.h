// Decodes one request line (a JSON object) into the reused Request record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/wire_records.h"

namespace varnel::service {

// Decodes `line` into `request` and returns the reason it was rejected, or nothing.
// - A line that is not one valid JSON value changes nothing.
// - The literal null is accepted and changes nothing; an array, string, number or boolean is
//   rejected and changes nothing.
// - In an object, "id", "file" and "content" are matched exactly, else ignoring ASCII case;
//   other keys are ignored. Every string value is applied in order (the last one wins); null
//   leaves the field alone. A value of another kind rejects the line, but the other members,
//   before and after it, have been applied.
// - Strings are unescaped; invalid UTF-8 bytes and unpaired surrogate escapes become U+FFFD.
std::optional<std::string> decodeRequest(std::string_view line, Request& request);

// Unescapes the JSON string that starts with the quotation mark at text[at] (the text must
// already be known to be valid JSON) into `out`, replacing its contents. Returns the index just
// past the closing quotation mark.
size_t unescapeString(std::string_view text, size_t at, std::string& out);

}  // namespace varnel::service
