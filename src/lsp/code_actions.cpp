/*
 * Turns lock findings and their fixes into the JSON answer of a codeAction request.
 * readCodeActionQuery reduces the request to a line span, a set of named diagnostics and a yes or
 * no for quick fixes; asksFor tests one finding against that query; codeActions renders the
 * findings it is given without filtering them again. The functions keep no state between calls, so
 * the text's lines, the encoding and the version come in as arguments.
 */
#include "lsp/code_actions.h"

#include <algorithm>

#include "lsp/params.h"
#include "package/findings.h"

namespace varnel::lsp {
namespace {

// Whether a kind of context.only lets `kind` through: kinds are dot-separated hierarchies
// ("quickfix" covers "quickfix.lock"), and the empty kind covers every one.
bool covers(std::string_view only, std::string_view kind) {
  if (only.empty() || only == kind) return true;
  // The size test comes first so that the index stays inside `kind`. The dot test stops partial
  // words: "quick" is a prefix of "quickfix", but the next character is 'f', so it does not cover
  // it.
  return kind.size() > only.size() && kind.starts_with(only) && kind[only.size()] == '.';
}

// One of context.diagnostics, when it is one of ours that names a finding: source "varnel", a
// string code, a message and a range.
std::optional<NamedDiagnostic> ourDiagnostic(const Json& diagnostic) {
  if (!diagnostic.is_object()) return std::nullopt;
  const auto source = diagnostic.find("source");
  const auto code = diagnostic.find("code");
  const auto message = diagnostic.find("message");
  const auto range = diagnostic.find("range");
  if (source == diagnostic.end() || *source != "varnel" || code == diagnostic.end() ||
      !code->is_string() || message == diagnostic.end() || !message->is_string() ||
      range == diagnostic.end() || !range->is_object())
    return std::nullopt;
  const auto start = range->find("start");
  if (start == range->end() || !start->is_object()) return std::nullopt;
  const auto line = start->find("line");
  // A negative or fractional line fails this test, and the diagnostic is then skipped instead of
  // failing the request.
  if (line == start->end() || !line->is_number_unsigned()) return std::nullopt;
  return NamedDiagnostic{line->get<uint64_t>(), code->get<std::string>(),
                         message->get<std::string>()};
}

Json textEditsJson(const fixes::Fix& fix, const LinedText& lines, PositionEncoding encoding) {
  Json edits = Json::array();
  for (const fixes::TextEdit& edit : fix.edits) {
    // Edits hold byte offsets, so `lines` must belong to the text the fix was computed from. An
    // insertion has start == end and becomes an empty range.
    const Range range{lines.positionOf(edit.start, encoding), lines.positionOf(edit.end, encoding)};
    edits.push_back({{"range", rangeJson(range)}, {"newText", edit.text}});
  }
  return edits;
}

Json workspaceEdit(Json edits, std::string_view uri, int64_t version, WorkspaceEditShape shape) {
  if (shape == WorkspaceEditShape::Changes) return {{"changes", {{uri, std::move(edits)}}}};
  const Json document = {{"uri", uri}, {"version", version}};
  return {{"documentChanges", Json::array({{{"textDocument", document}, {"edits", std::move(edits)}}})}};
}

}  // namespace

CodeActionQuery readCodeActionQuery(const Json& params) {
  CodeActionQuery query;
  const Range range = rangeMember(params, "params", "range");
  query.firstLine = std::min(range.start.line, range.end.line);
  query.lastLine = std::max(range.start.line, range.end.line);
  const auto context = params.find("context");
  if (context == params.end() || !context->is_object()) return query;
  // Without an `only` array quickFixes stays true; an empty array makes any_of false, so nothing
  // is offered.
  if (const auto only = context->find("only"); only != context->end() && only->is_array()) {
    query.quickFixes = std::any_of(only->begin(), only->end(), [](const Json& kind) {
      return kind.is_string() && covers(kind.get_ref<const std::string&>(), kQuickFixKind);
    });
  }
  if (const auto diagnostics = context->find("diagnostics");
      diagnostics != context->end() && diagnostics->is_array()) {
    for (const Json& diagnostic : *diagnostics) {
      if (auto ours = ourDiagnostic(diagnostic)) query.diagnostics.insert(std::move(*ours));
    }
  }
  return query;
}

bool asksFor(const CodeActionQuery& query, const ShownFinding& finding) {
  if (!query.quickFixes) return false;
  if (finding.line >= query.firstLine && finding.line <= query.lastLine) return true;
  // A finding outside the range still counts if a diagnostic names it, but line, kind name and
  // message must all be equal.
  return query.diagnostics.contains(NamedDiagnostic{
      finding.line, std::string(package::findingKindName(finding.kind)), finding.message});
}

Json codeActions(std::span<const FixableFinding> found, const LinedText& lines,
                 PositionEncoding encoding, std::string_view uri, int64_t version,
                 WorkspaceEditShape shape) {
  // Made an array at once, so that no findings give [] and not null.
  Json actions = Json::array();
  for (const FixableFinding& fixable : found) {
    for (const fixes::Fix& fix : fixable.fixes) {
      Json action = {{"title", fix.title},
                     {"kind", kQuickFixKind},
                     {"diagnostics", Json::array({fixable.diagnostic})}};
      if (fix.preference == fixes::Preference::Preferred) action["isPreferred"] = true;
      action["edit"] = workspaceEdit(textEditsJson(fix, lines, encoding), uri, version, shape);
      actions.push_back(std::move(action));
    }
  }
  return actions;
}

}  // namespace varnel::lsp
