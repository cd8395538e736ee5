// The answers to the feature requests, made from a document's analysis: code lenses, hover,
// document highlights and the scope list of varnel/lockScopes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "lsp/document.h"
#include "lsp/json_rpc.h"
#include "lsp/positions.h"

namespace varnel::lsp {

// Which regions the lenses and hovers describe: the flow-following ones (the default), or the
// daemon's pairing (initialization option "lockRegions": "pairing").
enum class ShownRegions { FlowFollowing, Pairing };

// The scopes the lenses and hovers describe: the pairing's, or one per flow-following region,
// from its acquisition to its last held line.
std::vector<analyzer::LockScope> shownScopes(const DocumentAnalysis& analysis, ShownRegions shown);

// Appends the varnel/heldRegions result to `out`: {"version": V, "regions": [{"varName",
// "lockType", "line", "held": [{"startLine", "endLine"}], "ends": [{"kind", "line"}], and
// "leak": {"returnLine", "releaseLine", "message"} when it leaks}]}.
void appendHeldRegionsResult(std::string& out, int64_t version,
                             std::span<const HeldInDocument> held);

// The command each code lens carries; workspace/executeCommand takes it (see server.h).
inline constexpr std::string_view kShowScopeCommand = "varnel.showScope";

// What a scope holds and until where, in a line: "s.mu Lock held through line 127",
// "c.mu RLock held through line 40 (deferred)".
std::string scopeSummary(const analyzer::LockScope& scope);

// `text` as a Markdown code span: shown as it is by a client that renders Markdown, and still
// readable (no backslash escapes) by one that shows the Markdown as plain text.
std::string inlineCode(std::string_view text);

// Appends the varnel/lockScopes result to `out`: {"version": V, "scopes": [...]}, the scopes
// written as the daemon writes them ([] when there are none).
void appendLockScopesResult(std::string& out, int64_t version,
                            std::span<const analyzer::LockScope> scopes);

// One lens per scope on its start line: its summary, with the command kShowScopeCommand whose
// arguments are the document's URI and the scope (as lockScopes writes it).
Json codeLenses(std::span<const analyzer::LockScope> scopes, const LinedText& lines,
                PositionEncoding encoding, std::string_view uri);

// The locks held on line `line` (0-based) as Markdown, or null when none is: by the pairing's
// scopes, or by the flow-following regions' held lines.
Json hoverResult(const DocumentAnalysis& analysis, uint64_t line, ShownRegions shown);

// When `offset` is on a call that makes a scope (from its receiver's first byte to its closing
// parenthesis, both ends included): the scope's lines (kind Text), then each of its calls,
// acquisitions as Write and releases as Read. Null elsewhere.
Json documentHighlights(const DocumentAnalysis& analysis, const LinedText& lines,
                        PositionEncoding encoding, size_t offset);

}  // namespace varnel::lsp
