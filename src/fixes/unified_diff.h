// The edits of a file's fixes as a unified diff, as `diff -u` and `gofmt -d` print one: the
// hunks are built from the edits themselves (the lines they touch, less the lines that come out
// the same), with three lines of context, so no general diff algorithm is needed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fixes/fixes.h"

namespace varnel::fixes {

// The diff from `before` to the text `edits` (ascending, not overlapping) make of it, headed
// `diff PATH.orig PATH`, `--- PATH.orig`, `+++ PATH` as gofmt -d heads it (patch -p0 applies
// it); empty when the edits change nothing.
std::string unifiedDiff(std::string_view path, std::string_view before,
                        std::span<const TextEdit> edits);

}  // namespace varnel::fixes
