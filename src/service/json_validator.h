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

}  // namespace varnel::service::json
