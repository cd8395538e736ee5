#include "scopes/output.h"

#include <algorithm>

#include "scope_json/scope_json.h"

namespace varnel::scopes {
namespace {

// ANSI colours as grep uses them: file name magenta, line numbers green, separators cyan.
constexpr std::string_view kPathColour = "\x1b[35m";
constexpr std::string_view kLinesColour = "\x1b[32m";
constexpr std::string_view kSeparatorColour = "\x1b[36m";
constexpr std::string_view kLockColour = "\x1b[1m";
constexpr std::string_view kReset = "\x1b[0m";

struct Painter {
  std::string& out;
  Colour colour;
  void paint(std::string_view ansi, std::string_view text) const {
    if (colour == Colour::on) out.append(ansi);
    out.append(text);
    if (colour == Colour::on) out.append(kReset);
  }
};

}  // namespace

std::vector<analyzer::LockScope> scopesSpanning(std::span<const analyzer::LockScope> scopes,
                                                int64_t minLines) {
  std::vector<analyzer::LockScope> kept;
  kept.reserve(scopes.size());
  for (const analyzer::LockScope& scope : scopes) {
    // Line directives can make END smaller than START: such a scope spans no line, and only
    // the unfiltered list (0) shows it.
    if (minLines == 0 || scope.EndLine - scope.StartLine + 1 >= minLines) kept.push_back(scope);
  }
  return kept;
}

void appendTextLines(std::string& out, std::string_view path,
                     std::span<const analyzer::LockScope> scopes, Colour colour) {
  // processFile lists each function's scopes by lock; a reader wants them down the file.
  std::vector<const analyzer::LockScope*> ordered;
  ordered.reserve(scopes.size());
  for (const analyzer::LockScope& scope : scopes) ordered.push_back(&scope);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->StartLine < b->StartLine; });
  const Painter painter{out, colour};
  for (const analyzer::LockScope* scope : ordered) {
    painter.paint(kPathColour, path);
    painter.paint(kSeparatorColour, ":");
    painter.paint(kLinesColour,
                  std::to_string(scope->StartLine) + "-" + std::to_string(scope->EndLine));
    painter.paint(kSeparatorColour, ":");
    out.push_back(' ');
    out.append(scope->VarName);
    out.push_back(' ');
    painter.paint(kLockColour, scope->LockType);
    if (scope->IsDefer) out.append(" (deferred)");
    out.push_back('\n');
  }
}

void appendJsonLine(std::string& out, std::string_view path,
                    std::span<const analyzer::LockScope> scopes) {
  out.append("{\"file\":");
  scope_json::appendJsonString(out, path);
  out.append(",\"scopes\":");
  scope_json::appendScopeArray(out, scopes);
  out.append("}\n");
}

}  // namespace varnel::scopes
