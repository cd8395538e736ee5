/*
 * Writes a SARIF log as JSON text appended to the caller's string, in stages that must keep their
 * order: appendHead leaves the results array open, appendResult and appendLeak add entries to it,
 * and appendTail closes it. Both kinds of entry share one opening and one ending, with the message
 * in between. The constructor fixes the table from roots to base URIs that head and results both
 * rely on; after that only firstResult_ changes, so one object serves one log.
 */
#include "scopes/sarif_log.h"

#include <algorithm>

#include "scope_json/scope_json.h"
#include "scopes/file_uri.h"
#include "scopes/output.h"

namespace varnel::scopes {
namespace {

using scope_json::appendJsonString;

// The level is only the rule's default: each result writes its own as well, so a lock-scope result
// can be a warning although its rule says note.
struct Rule {
  std::string_view id;
  std::string_view name;
  std::string_view shortDescription;
  std::string_view fullDescription;
  std::string_view level;
};

// The rules, in the order of their ruleIndex.
constexpr Rule kRules[] = {
    {"lock-scope", "LockScope", "A lock is held over these lines.",
     "A mutex-style lock is held from the call that takes it (Lock or RLock) through the last "
     "line it is held on along the function's paths: its release on each path, or the end of "
     "the function when the release is deferred. Long critical sections make contention and "
     "deadlocks more likely: with --max-lines, the scopes spanning more lines than the limit "
     "are warnings.",
     "note"},
    {"lock-leak", "LockLeak", "A lock is still held when the function returns.",
     "The function releases this lock on some path but returns on another while still holding "
     "it, so the next caller to take it waits forever. (A function that never releases the "
     "lock is taken to hand it to its caller on purpose, and is not reported.)",
     "warning"},
};
// Positions in kRules, written out as ruleIndex and used to look up the rule's id. Reordering the
// table without changing these would label results with the wrong rule.
constexpr size_t kScopeRule = 0;
constexpr size_t kLeakRule = 1;

// SRCROOT is the name code-scanning services give the root of the checked-out sources.
std::string baseId(size_t base) {
  return base == 0 ? "SRCROOT" : "SRCROOT" + std::to_string(base + 1);
}

}  // namespace

SarifLog::SarifLog(std::string_view toolVersion, std::span<const std::string> rootUris)
    : toolVersion_(toolVersion) {
  for (const std::string& uri : rootUris) {
    const auto known = std::find(baseUris_.begin(), baseUris_.end(), uri);
    // The index is taken before the push: for a new URI, end() - begin() is the position it is
    // about to get, and push_back may invalidate `known`. URIs A, B, A give baseUris_ {A, B} and
    // baseOfRoot_ {0, 1, 0}.
    baseOfRoot_.push_back(static_cast<size_t>(known - baseUris_.begin()));
    if (known == baseUris_.end()) baseUris_.push_back(uri);
  }
}

void SarifLog::appendHead(std::string& out) const {
  out.append(
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"varnel-go-scopes\",\"version\":");
  appendJsonString(out, toolVersion_);
  out.append(",\"rules\":[");
  for (const Rule& rule : kRules) {
    if (&rule != kRules) out.push_back(',');
    out.append("{\"id\":");
    appendJsonString(out, rule.id);
    out.append(",\"name\":");
    appendJsonString(out, rule.name);
    out.append(",\"shortDescription\":{\"text\":");
    appendJsonString(out, rule.shortDescription);
    out.append("},\"fullDescription\":{\"text\":");
    appendJsonString(out, rule.fullDescription);
    out.append("},\"defaultConfiguration\":{\"level\":");
    appendJsonString(out, rule.level);
    out.append("}}");
  }
  out.append("]}},\"originalUriBaseIds\":{");
  for (size_t base = 0; base < baseUris_.size(); ++base) {
    if (base > 0) out.push_back(',');
    appendJsonString(out, baseId(base));
    out.append(":{\"uri\":");
    appendJsonString(out, baseUris_[base]);
    out.push_back('}');
  }
  out.append("},\"results\":[");
}

void SarifLog::appendResult(std::string& out, size_t root, std::string_view relativePath,
                            const analyzer::LockScope& scope, SarifLevel level) {
  appendResultHead(out, kScopeRule, level);
  std::string message;
  appendScopeMessage(message, scope, Colour::Off);
  appendResultTail(out, message, root, relativePath, scope.StartLine, scope.EndLine);
}

void SarifLog::appendLeak(std::string& out, size_t root, std::string_view relativePath,
                          const FoundLeak& leak) {
  appendResultHead(out, kLeakRule, SarifLevel::Warning);
  appendResultTail(out, leak.message, root, relativePath, leak.line, leak.returnLine);
}

void SarifLog::appendResultHead(std::string& out, size_t ruleIndex, SarifLevel level) {
  // The separator goes before a result because it is not known here whether another one follows;
  // this way no comma is left before the closing bracket.
  out.append(firstResult_ ? "\n" : ",\n");  // a result a line: a log that diffs and greps well
  firstResult_ = false;
  out.append("{\"ruleId\":");
  appendJsonString(out, kRules[ruleIndex].id);
  out.append(",\"ruleIndex\":" + std::to_string(ruleIndex) + ",\"level\":");
  out.append(level == SarifLevel::Warning ? "\"warning\"" : "\"note\"");
}

void SarifLog::appendResultTail(std::string& out, std::string_view message, size_t root,
                                std::string_view relativePath, int64_t startLine,
                                int64_t endLine) const {
  out.append(",\"message\":{\"text\":");
  appendJsonString(out, message);
  out.append("},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":");
  appendJsonString(out, relativeUriReference(relativePath));
  out.append(",\"uriBaseId\":");
  // at() throws std::out_of_range for a root number that the constructor got no URI for.
  appendJsonString(out, baseId(baseOfRoot_.at(root)));
  // The region never ends before it starts: a start line of 12 with an end line of 9 is written as
  // 12 to 12.
  out.append("},\"region\":{\"startLine\":" + std::to_string(startLine) +
             ",\"endLine\":" + std::to_string(std::max(endLine, startLine)) + "}}}]}");
}

void SarifLog::appendTail(std::string& out) const {
  // Closes, from the inside out, the results array, the run, the runs array and the log. With no
  // results this still leaves valid JSON.
  out.append("\n]}]}\n");
}

}  // namespace varnel::scopes
