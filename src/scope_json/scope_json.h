// The JSON that every program writes for lock scopes: the daemon's responses, varnel-go-scopes'
// --json lines and the language server's scope lists are byte for byte the same.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "analyzer/analyzer.h"

namespace varnel::scope_json {

// Appends `text` as a JSON string: \" \\ \b \f \n \r \t; other bytes below 0x20 as \u00xx;
// < > & as \u003c \u003e \u0026; U+2028 and U+2029 escaped; each byte that is not part of
// well-formed UTF-8 as \ufffd; everything else (solidus and 0x7F included) unchanged.
void appendJsonString(std::string& out, std::string_view text);

// Appends `scopes` as the compact JSON array of scope objects that a response carries under
// "scopes": keys "startLine", "endLine", "varName", "lockType", "isDefer", in that order.
void appendScopeArray(std::string& out, std::span<const analyzer::LockScope> scopes);

// Appends one element of that array: a scope object.
void appendScopeObject(std::string& out, const analyzer::LockScope& scope);

}  // namespace varnel::scope_json
