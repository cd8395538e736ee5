#include "lsp/package_diagnostics.h"

#include "lsp/features.h"
#include "lsp/params.h"

namespace varnel::lsp {
namespace {

// DiagnosticSeverity.Warning: every kind, whatever its SARIF level, is a warning in the editor
// (as the leaks were).
constexpr int kDiagnosticWarning = 2;

// The kinds whose hover names the callee's acquisition.
constexpr bool notedInHover(package::FindingKind kind) {
  return kind == package::FindingKind::ReentrantCall ||
         kind == package::FindingKind::RecursiveRLock;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The bytes [from, to) of line `line` as a range.
Range bytesOfLine(const LinedText& lines, uint64_t line, size_t from, size_t to,
                  PositionEncoding encoding) {
  const size_t start = lines.offsetOf({line, 0}, encoding).value_or(0);
  return {lines.positionOf(start + from, encoding), lines.positionOf(start + to, encoding)};
}

}  // namespace

Range findingRange(const LinedText& lines, uint64_t line, std::string_view message,
                   package::FindingKind kind, PositionEncoding encoding) {
  if (line >= lines.lineCount()) line = lines.lineCount() - 1;
  const std::string_view content = lines.lineContent(line);
  if (kind == package::FindingKind::Leak) {
    // A leak's message starts with the lock and the method: "s.mu Lock is still held ...".
    const size_t space = message.find(' ');
    const size_t second = space == std::string_view::npos ? space : message.find(' ', space + 1);
    if (second != std::string_view::npos) {
      const std::string call = std::string(message.substr(0, space)) + "." +
                               std::string(message.substr(space + 1, second - space - 1)) + "()";
      const size_t at = content.find(call);
      if (at != std::string_view::npos)
        return bytesOfLine(lines, line, at, at + call.size(), encoding);
    }
  }
  size_t from = 0;
  size_t to = content.size();
  while (from < to && blank(content[from])) ++from;
  while (to > from && blank(content[to - 1])) --to;
  return bytesOfLine(lines, line, from, to, encoding);
}

Json findingDiagnostic(const ShownFinding& finding, const LinedText& lines,
                       PositionEncoding encoding,
                       const std::function<LinedText(const std::string& uri)>& linesOf) {
  Json diagnostic = {
      {"range", rangeJson(findingRange(lines, finding.line, finding.message, finding.kind, encoding))},
      {"severity", kDiagnosticWarning},
      {"code", package::findingKindName(finding.kind)},
      {"source", "varnel"},
      {"message", finding.message}};
  if (!finding.related.empty()) {
    Json related = Json::array();
    for (const ShownSite& site : finding.related) {
      const Range range = findingRange(linesOf(site.uri), site.line, site.message,
                                       package::FindingKind::DoubleLock, encoding);
      related.push_back({{"location", {{"uri", site.uri}, {"range", rangeJson(range)}}},
                         {"message", site.message}});
    }
    diagnostic["relatedInformation"] = std::move(related);
  }
  return diagnostic;
}

std::string findingHoverNotes(const std::vector<ShownFinding>& findings, uint64_t line) {
  std::string notes;
  for (const ShownFinding& finding : findings) {
    if (finding.line != line || !notedInHover(finding.kind)) continue;
    // Readable as plain text too: the messages are made of names, numbers and plain
    // punctuation, which Markdown shows as they are; the kind and the sites as code.
    notes += "- " + inlineCode(package::findingKindName(finding.kind)) + ": " + finding.message;
    for (const ShownSite& site : finding.related)
      notes += "; " + site.message + " at " + inlineCode(site.name + ":" + std::to_string(site.line + 1));
    notes += "\n";
  }
  return notes;
}

}  // namespace varnel::lsp
