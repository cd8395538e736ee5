#include "lsp/features.h"

#include "scope_json/scope_json.h"

namespace varnel::lsp {
namespace {

// DocumentHighlightKind values.
constexpr int kHighlightText = 1;
constexpr int kHighlightRead = 2;
constexpr int kHighlightWrite = 3;

Json positionJson(Position position) {
  return {{"line", position.line}, {"character", position.character}};
}

Json rangeJson(Position start, Position end) {
  return {{"start", positionJson(start)}, {"end", positionJson(end)}};
}

// Lines `first` to `last` (1-based, as scopes number them), from the first one's start to the
// last one's end.
Json linesRange(const LinedText& lines, PositionEncoding encoding, int64_t first, int64_t last) {
  const auto lastLine = static_cast<uint64_t>(last - 1);
  return rangeJson({static_cast<uint64_t>(first - 1), 0},
                   {lastLine, lines.lineLength(lastLine, encoding)});
}

// `text` with every ASCII punctuation character escaped, so that Markdown shows it as it is.
std::string escapeMarkdown(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    const bool punctuation = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
                             (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
    if (punctuation) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string lineSpan(const analyzer::LockScope& scope) {
  if (scope.StartLine == scope.EndLine) return "line " + std::to_string(scope.StartLine);
  return "lines " + std::to_string(scope.StartLine) + "-" + std::to_string(scope.EndLine);
}

}  // namespace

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

Json codeLenses(const DocumentAnalysis& analysis, const LinedText& lines, PositionEncoding encoding,
                std::string_view uri) {
  Json lenses = Json::array();
  for (const analyzer::LockScope& scope : analysis.scopes) {
    const Json command = {{"title", scopeSummary(scope)},
                          {"command", kShowScopeCommand},
                          {"arguments", {uri, scope.StartLine}}};
    lenses.push_back({{"range", linesRange(lines, encoding, scope.StartLine, scope.StartLine)},
                      {"command", command}});
  }
  return lenses;
}

Json hoverResult(const DocumentAnalysis& analysis, uint64_t line) {
  const auto shown = static_cast<int64_t>(line + 1);  // scopes number lines from 1
  std::string markdown;
  for (const analyzer::LockScope& scope : analysis.scopes) {
    if (scope.StartLine > shown || scope.EndLine < shown) continue;
    markdown += "- **" + escapeMarkdown(scope.VarName) + "** " + std::string(scope.LockType) +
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
    highlights.push_back({{"range", rangeJson(lines.positionOf(call.start, encoding),
                                              lines.positionOf(call.end, encoding))},
                          {"kind", call.isLock ? kHighlightWrite : kHighlightRead}});
  }
  return highlights;
}

}  // namespace varnel::lsp
