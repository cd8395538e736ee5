// textDocument/codeAction: the quick fixes of the lock findings (src/fixes) as code actions of
// kind "quickfix", each a WorkspaceEdit of the one document, for the findings on the lines the
// request's range covers and those its context's diagnostics name.
#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/json_rpc.h"
#include "lsp/package_checker.h"
#include "lsp/positions.h"

namespace varnel::lsp {

// The one kind of code action the server offers.
inline constexpr std::string_view kQuickFixKind = "quickfix";

// How the client takes a WorkspaceEdit: edits by URI (`changes`), or TextDocumentEdits naming
// the document's version (`documentChanges`, when its capabilities offer
// workspace.workspaceEdit.documentChanges), which it refuses to apply to another version.
enum class WorkspaceEditShape { Changes, DocumentChanges };

// One of our own diagnostics a request's context names, as far as it tells its finding.
struct NamedDiagnostic {
  uint64_t line = 0;
  std::string code;
  std::string message;

  friend auto operator<=>(const NamedDiagnostic&, const NamedDiagnostic&) = default;
};

// What a codeAction request asks for.
struct CodeActionQuery {
  // Lines the range covers, first and last (0-based).
  uint64_t firstLine = 0;
  uint64_t lastLine = 0;
  // Our diagnostics among context.diagnostics (source "varnel"); others are not ours to fix.
  // A set: a request naming many is looked up in logarithmic time per finding.
  std::set<NamedDiagnostic> diagnostics;
  // Whether context.only, when given, lets quick fixes through.
  bool quickFixes = true;
};

// Reads params.range and params.context; a missing or mistyped range is a RequestError (invalid
// params). The context is optional, and in it whatever is not one of our diagnostics is skipped.
CodeActionQuery readCodeActionQuery(const Json& params);

// Whether `finding` is one the query asks to fix.
bool asksFor(const CodeActionQuery& query, const ShownFinding& finding);

// The code actions of `found`, findings of the open document `uri` at `version` whose text has
// `lines`: one per fix, in the library's order, the preferred one marked isPreferred.
Json codeActions(std::span<const FixableFinding> found, const LinedText& lines,
                 PositionEncoding encoding, std::string_view uri, int64_t version,
                 WorkspaceEditShape shape);

}  // namespace varnel::lsp
