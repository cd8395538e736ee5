#include "lsp/features.h"

#include <algorithm>

#include "lsp/params.h"
#include "scope_json/scope_json.h"

namespace varnel::lsp {
namespace {

// DocumentHighlightKind values.
constexpr int kHighlightText = 1;
constexpr int kHighlightRead = 2;
constexpr int kHighlightWrite = 3;

// Lines `first` to `last` (1-based, as scopes number them), from the first one's start to the
// last one's end.
Json linesRange(const LinedText& lines, PositionEncoding encoding, int64_t first, int64_t last) {
  const auto lastLine = static_cast<uint64_t>(last - 1);
  return rangeJson({{static_cast<uint64_t>(first - 1), 0},
                    {lastLine, lines.lineLength(lastLine, encoding)}});
}

std::string lineSpan(const analyzer::LockScope& scope) {
  if (scope.StartLine == scope.EndLine) return "line " + std::to_string(scope.StartLine);
  return "lines " + std::to_string(scope.StartLine) + "-" + std::to_string(scope.EndLine);
}

}  // namespace

// `text` as a Markdown code span: shown as it is by a client that renders Markdown, and still
// readable (no backslash escapes) by one that shows the Markdown as plain text. The fence is one
// backtick longer than the longest run of backticks inside, and a text that starts or ends with
// one is padded with a space, as CommonMark's code spans require.
std::string inlineCode(std::string_view text) {
  size_t longestRun = 0;
  size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
  }
  const std::string fence(longestRun + 1, '`');
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  std::string code = fence;
  if (pad) code.push_back(' ');
  code += text;
  if (pad) code.push_back(' ');
  code += fence;
  return code;
}

std::string scopeSummary(const analyzer::LockScope& scope) {
  std::string summary = scope.VarName + " " + std::string(scope.LockType) + " held through line " +
                        std::to_string(scope.EndLine);
  if (scope.IsDefer) summary += " (deferred)";
  return summary;
}

void appendLockScopesResult(std::string& out, int64_t version,
                            std::span<const analyzer::LockScope> scopes) {
  out += "{\"version\":";
  out += std::to_string(version);
  out += ",\"scopes\":";
  scope_json::appendScopeArray(out, scopes);
  out.push_back('}');
}

std::vector<analyzer::LockScope> shownScopes(const DocumentAnalysis& analysis, ShownRegions shown) {
  if (shown == ShownRegions::Pairing) return analysis.scopes;
  std::vector<analyzer::LockScope> scopes;
  for (const HeldInDocument& held : analysis.held) scopes.push_back(analyzer::spanOf(held.region));
  return scopes;
}

void appendHeldRegionsResult(std::string& out, int64_t version,
                             std::span<const HeldInDocument> held) {
  Json regions = Json::array();
  for (const HeldInDocument& entry : held) {
    const analyzer::HeldRegion& region = entry.region;
    Json ranges = Json::array();
    for (const analyzer::LineRange& range : region.held)
      ranges.push_back({{"startLine", range.first}, {"endLine", range.last}});
    Json ends = Json::array();
    for (const analyzer::PathEnd& end : region.ends)
      ends.push_back({{"kind", analyzer::pathEndKindName(end.kind)}, {"line", end.line}});
    Json shown = {{"varName", region.VarName},
                  {"lockType", region.LockType},
                  {"line", region.AcquireLine},
                  {"held", std::move(ranges)},
                  {"ends", std::move(ends)}};
    if (entry.leak) {
      shown["leak"] = {{"returnLine", entry.leak->returnLine},
                       {"releaseLine", entry.leak->releaseLine},
                       {"message", analyzer::describeLeak(region, *entry.leak)}};
    }
    regions.push_back(std::move(shown));
  }
  out += jsonText(Json{{"version", version}, {"regions", std::move(regions)}});
}

Json codeLenses(std::span<const analyzer::LockScope> scopes, const LinedText& lines,
                PositionEncoding encoding, std::string_view uri) {
  Json lenses = Json::array();
  for (const analyzer::LockScope& scope : scopes) {
    const Json command = {{"title", scopeSummary(scope)},
                          {"command", kShowScopeCommand},
                          {"arguments", {uri, scope.StartLine}}};
    lenses.push_back({{"range", linesRange(lines, encoding, scope.StartLine, scope.StartLine)},
                      {"command", command}});
  }
  return lenses;
}

Json hoverResult(const DocumentAnalysis& analysis, uint64_t line, ShownRegions regions) {
  const auto shown = static_cast<int64_t>(line + 1);  // scopes number lines from 1
  // A flow-following region's scope spans its holes too: only its held lines count.
  std::vector<bool> heldHere;
  if (regions == ShownRegions::FlowFollowing) {
    for (const HeldInDocument& held : analysis.held) {
      heldHere.push_back(std::any_of(held.region.held.begin(), held.region.held.end(),
                                     [&](const analyzer::LineRange& range) {
                                       return range.first <= shown && shown <= range.last;
                                     }));
    }
  }
  std::string markdown;
  const std::vector<analyzer::LockScope> scopes = shownScopes(analysis, regions);
  for (size_t i = 0; i < scopes.size(); ++i) {
    const analyzer::LockScope& scope = scopes[i];
    if (scope.StartLine > shown || scope.EndLine < shown) continue;
    if (!heldHere.empty() && !heldHere[i]) continue;
    // A receiver the analysis could not name (a call's result, say) is left out, not shown as
    // an empty code span.
    const std::string receiver = scope.VarName.empty() ? "" : inlineCode(scope.VarName) + " ";
    markdown += "- " + receiver + std::string(scope.LockType) +
                ", " + lineSpan(scope) + (scope.IsDefer ? ", released by a deferred call" : "") +
                "\n";
  }
  if (markdown.empty()) return nullptr;
  markdown = "Locks held on line " + std::to_string(shown) + ":\n\n" + markdown;
  return {{"contents", {{"kind", "markdown"}, {"value", markdown}}}};
}

Json documentHighlights(const DocumentAnalysis& analysis, const LinedText& lines,
                        PositionEncoding encoding, size_t offset) {
  const analyzer::ScopeCall* on = nullptr;
  for (const analyzer::ScopeCall& call : analysis.calls) {
    if (call.start <= offset && offset <= call.end) {
      on = &call;
      break;
    }
  }
  if (on == nullptr) return nullptr;
  const analyzer::LockScope& scope = analysis.scopes[on->scope];
  Json highlights = Json::array();
  highlights.push_back({{"range", linesRange(lines, encoding, scope.StartLine, scope.EndLine)},
                        {"kind", kHighlightText}});
  for (const analyzer::ScopeCall& call : analysis.calls) {
    if (call.scope != on->scope) continue;
    highlights.push_back({{"range", rangeJson({lines.positionOf(call.start, encoding),
                                               lines.positionOf(call.end, encoding)})},
                          {"kind", call.isLock ? kHighlightWrite : kHighlightRead}});
  }
  return highlights;
}

}  // namespace varnel::lsp
