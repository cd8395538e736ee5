// What the lock checks' findings look like to a client: a diagnostic each (severity Warning,
// source "varnel", code the kind's name, the other sites as related information), and a
// note in the hover of the line a call that takes a held lock again stands on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lsp/json_rpc.h"
#include "lsp/package_checker.h"
#include "lsp/positions.h"

namespace varnel::lsp {

// The range a finding's diagnostic covers on its line: for a leak, the acquiring call its
// message names when the line holds it; otherwise the line without its leading and trailing
// blanks.
Range findingRange(const LinedText& lines, uint64_t line, std::string_view message,
                   package::FindingKind kind, PositionEncoding encoding);

// The diagnostic of `finding`, a finding on the document of `lines`; `linesOf` gives the lines
// of the file a related site is in.
Json findingDiagnostic(const ShownFinding& finding, const LinedText& lines,
                       PositionEncoding encoding,
                       const std::function<LinedText(const std::string& uri)>& linesOf);

// The Markdown a hover of line `line` (0-based) adds for the reentrant-call and recursive-rlock
// findings on it: the finding, and where the callee takes the lock (file:line). Empty when
// there is none.
std::string findingHoverNotes(const std::vector<ShownFinding>& findings, uint64_t line);

}  // namespace varnel::lsp
