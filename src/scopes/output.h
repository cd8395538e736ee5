// The lines varnel-go-scopes prints for one file's scopes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"

namespace varnel::scopes {

enum class Colour { off, on };

// The scopes spanning at least `minLines` lines (END - START + 1), in the order given; all of
// them for 0.
std::vector<analyzer::LockScope> scopesSpanning(std::span<const analyzer::LockScope> scopes,
                                                int64_t minLines);

// One line per scope, `PATH:START-END: RECV LOCKTYPE`, then ` (deferred)` when the release was
// deferred; ordered by start line (scopes starting on the same line keep their order). With
// colour, the path, the line range and the lock are coloured like grep's matches.
void appendTextLines(std::string& out, std::string_view path,
                     std::span<const analyzer::LockScope> scopes, Colour colour);

// One line `{"file":PATH,"scopes":[...]}`: the scope array exactly as the daemon writes it for
// the same scopes, in the order given.
void appendJsonLine(std::string& out, std::string_view path,
                    std::span<const analyzer::LockScope> scopes);

}  // namespace varnel::scopes
