/*
 * Sorts edits and refuses overlapping neighbours, then builds the new text in one left-to-right
 * pass that depends on that order.
 */
#include "fixes/apply.h"

#include <algorithm>

namespace varnel::fixes {

std::optional<std::vector<TextEdit>> orderedEdits(std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    // An insertion at 5 sorts before a replacement of [5,8); reversed, 8 > 5 would reject the
    // pair.
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  for (size_t i = 1; i < edits.size(); ++i) {
    const TextEdit& before = edits[i - 1];
    const TextEdit& after = edits[i];
    if (before.end > after.start || before == after) return std::nullopt;
  }
  return edits;
}

std::string applyEdits(std::string_view text, std::span<const TextEdit> edits) {
  std::string out;
  size_t growth = 0;
  for (const TextEdit& edit : edits) growth += edit.text.size();
  out.reserve(text.size() + growth);
  size_t at = 0;
  for (const TextEdit& edit : edits) {
    out.append(text.substr(at, edit.start - at));
    out.append(edit.text);
    at = edit.end;
  }
  // substr throws past the end, so an oversized last end is clamped.
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

}  // namespace varnel::fixes
