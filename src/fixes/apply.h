// Applying the edits of several fixes to one text, as varnel-go-scopes --fix and --diff and
// the tests do.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fixes/fixes.h"

namespace varnel::fixes {

// The edits in order (by start, then end), or nothing when two of them touch the same bytes:
// one replacing what another replaces or inserts into, or the same insertion twice (two fixes
// that would each release a lock once). Different insertions at one point keep their order.
std::optional<std::vector<TextEdit>> orderedEdits(std::vector<TextEdit> edits);

// `text` with `edits` (ascending, not overlapping, as orderedEdits gives them) made.
std::string applyEdits(std::string_view text, std::span<const TextEdit> edits);

}  // namespace varnel::fixes
