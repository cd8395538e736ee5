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
    if (colour == Colour::On) out.append(ansi);
    out.append(text);
    if (colour == Colour::On) out.append(kReset);
  }
  // "PATH:" followed by each number and a colon: the head of a line that editors jump to.
  void location(std::string_view path, std::initializer_list<int64_t> numbers) const {
    paint(kPathColour, path);
    paint(kSeparatorColour, ":");
    for (int64_t number : numbers) {
      paint(kLinesColour, std::to_string(number));
      paint(kSeparatorColour, ":");
    }
  }
};

}  // namespace

Colour chooseColour(ColourChoice choice, bool stdoutIsTerminal,
                    std::optional<std::string_view> noColor, std::optional<std::string_view> term) {
  switch (choice) {
    case ColourChoice::Always:
      return Colour::On;
    case ColourChoice::Never:
      return Colour::Off;
    case ColourChoice::Automatic:
      break;
  }
  const bool noColourWanted = noColor && !noColor->empty();
  const bool dumbTerminal = term && *term == "dumb";
  return stdoutIsTerminal && !noColourWanted && !dumbTerminal ? Colour::On : Colour::Off;
}

int64_t spannedLines(const analyzer::LockScope& scope) {
  return scope.EndLine - scope.StartLine + 1;
}

void keepScopesSpanning(std::vector<analyzer::LockScope>& scopes, int64_t minLines) {
  // Line directives can make END smaller than START: such a scope spans no line, and only the
  // unfiltered list (0) shows it.
  if (minLines == 0) return;
  std::erase_if(scopes,
                [&](const analyzer::LockScope& scope) { return spannedLines(scope) < minLines; });
}

std::vector<analyzer::LockScope> scopesLongerThan(std::span<const analyzer::LockScope> scopes,
                                                  int64_t maxLines) {
  std::vector<analyzer::LockScope> findings;
  std::copy_if(scopes.begin(), scopes.end(), std::back_inserter(findings),
               [&](const analyzer::LockScope& scope) { return spannedLines(scope) > maxLines; });
  return findings;
}

void appendScopeMessage(std::string& out, const analyzer::LockScope& scope, Colour colour) {
  const Painter painter{out, colour};
  out.append(scope.VarName);
  out.push_back(' ');
  painter.paint(kLockColour, scope.LockType);
  // The file's own lines never end a scope before it starts; the daemon's (line directives
  // applied) may, and such a scope reads as one of a single line too.
  const int64_t lines = spannedLines(scope);
  if (lines <= 1) {
    out.append(" held on this line only");
  } else {
    out.append(" held through line " + std::to_string(scope.EndLine) + " (" +
               std::to_string(lines) + " lines)");
  }
  if (scope.IsDefer) out.append(", released by a deferred call");
}

std::vector<const analyzer::LockScope*> byStartLine(std::span<const analyzer::LockScope> scopes) {
  std::vector<const analyzer::LockScope*> ordered;
  ordered.reserve(scopes.size());
  for (const analyzer::LockScope& scope : scopes) ordered.push_back(&scope);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->StartLine < b->StartLine; });
  return ordered;
}

void appendTextLine(std::string& out, std::string_view path, const analyzer::LockScope& scope,
                    Colour colour) {
  const Painter painter{out, colour};
  painter.location(path, {scope.StartLine});
  out.push_back(' ');
  appendScopeMessage(out, scope, colour);
  out.push_back('\n');
}

void appendJsonLineStart(std::string& out, std::string_view path) {
  out.append("{\"file\":");
  scope_json::appendJsonString(out, path);
  out.append(",\"scopes\":[");
}

void appendJsonLineScope(std::string& out, const analyzer::LockScope& scope, size_t index) {
  if (index > 0) out.push_back(',');
  scope_json::appendScopeObject(out, scope);
}

void appendJsonLineEnd(std::string& out) {
  out.append("]}\n");
}

void appendLeakLine(std::string& out, std::string_view path, const FoundLeak& leak, Colour colour) {
  const Painter painter{out, colour};
  painter.location(path, {leak.line});
  out.push_back(' ');
  out.append(leak.message);
  out.push_back('\n');
}

void appendFindingLine(std::string& out, std::string_view path, const FoundFinding& finding,
                       Colour colour) {
  const Painter painter{out, colour};
  painter.location(path, {finding.line});
  out.push_back(' ');
  out.append(finding.message);
  out.append(" (");
  out.append(package::findingKindName(finding.kind));
  out.append(")\n");
}

void appendSyntaxErrorLine(std::string& out, std::string_view path, const SyntaxErrorAt& error,
                           Colour colour) {
  const Painter painter{out, colour};
  painter.location(path, {error.line, error.column});
  out.push_back(' ');
  out.append(error.message);
  out.push_back('\n');
}

}  // namespace varnel::scopes
