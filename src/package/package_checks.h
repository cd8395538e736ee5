// The lock checks across one Go package: its files read together (declarations, lock classes,
// function summaries), each function walked once with the flow-following analysis, and the
// findings of every kind (finding_kinds.def). Used by varnel-go-scopes and varnel-go-lsp alike.
#pragma once

#include <span>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/held_regions.h"
#include "package/declarations.h"
#include "package/findings.h"

namespace varnel::package {

// The findings of `kinds` in `files` (the parsed files of one package), ascending by file,
// line and kind. Lines are numbered as `numbering` says. Must run on a stack of
// syntax::kParseStackBytes (the walk recurses once per nesting level of statements).
std::vector<Finding> checkPackage(std::span<const PackageFile> files,
                                  const analyzer::LineNumbering& numbering,
                                  analyzer::FlowWorkspace& flow, FindingKinds kinds);

}  // namespace varnel::package
