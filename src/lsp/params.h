// Reading the params of a message: every member's type is checked before it is used, and a
// member that is missing or of the wrong type is a RequestError (invalid params) that names it.
// Positions and ranges are written back here too, so that both directions have one home.
#pragma once

#include <cstdint>
#include <string_view>

#include "lsp/json_rpc.h"
#include "lsp/positions.h"

namespace varnel::lsp {

// Whether a member may be left out.
enum class Presence { Required, Optional };

// The member `key` of `object` (an object, named `where` in messages), which must be of `type`
// (integers of either sign match number_integer); nullptr when an optional member is missing or
// null.
const Json* member(const Json& object, std::string_view where, std::string_view key,
                   Json::value_t type, Presence presence = Presence::Required);

// A member holding a string, or an integer.
std::string_view stringMember(const Json& object, std::string_view where, std::string_view key);
int64_t integerMember(const Json& object, std::string_view where, std::string_view key);

// params.textDocument.uri, which must be a URI: a scheme (a letter, then letters, digits, "+",
// "-" or "."), a colon, then no space or control character, and each "%" followed by two hex
// digits.
std::string_view documentUri(const Json& params);

// A position or a range member of `object`: zero or more for each number.
Position positionMember(const Json& object, std::string_view where, std::string_view key);
Range rangeMember(const Json& object, std::string_view where, std::string_view key);

// A position or a range as the protocol writes them: {"line", "character"}, {"start", "end"}.
Json positionJson(Position position);
Json rangeJson(const Range& range);

}  // namespace varnel::lsp
