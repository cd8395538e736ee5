// Checks that a whole line is exactly one JSON value (surrounding whitespace allowed), without
// recursion, so that nesting is bounded by a counter rather than by the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::service::json {

// Objects and arrays together, the outermost one counted.
inline constexpr size_t kMaxNesting = 10'000;

// The reason `text` is not one valid JSON value, or nothing when it is. Invalid UTF-8 is not a
// reason: the reader replaces such bytes.
std::optional<std::string> validate(std::string_view text);

struct ValueCheck {
  size_t end = 0;                    // just past the value, when it is valid
  std::optional<std::string> error;  // why it is not
};

// Checks the one value that starts at text[at] (no whitespace before it), inside
// `enclosingLevels` already open containers, which count towards the nesting limit.
ValueCheck validateValue(std::string_view text, size_t at, size_t enclosingLevels);

// Describes the byte at text[at] as unexpected, for error messages; `where` says what was
// being read. At the end of the text, the message says the input ended early.
std::string unexpectedAt(std::string_view text, size_t at, std::string_view where);

}  // namespace varnel::service::json
