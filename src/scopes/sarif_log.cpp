/*
 * Builds the log as text appended to a string the caller owns: the head, then the results, then
 * the tail. Nothing here checks that order, and the JSON is complete only when the head and the
 * tail are each written once around the results. The rule set given to the constructor decides
 * which table the head lists, and a result's ruleIndex is a position in that same table. The
 * constructor also maps each root to a base URI, which the head declares and every location refers
 * to by name.
 */
#include "scopes/sarif_log.h"

#include <algorithm>

#include "scope_json/scope_json.h"
#include "scopes/file_uri.h"
#include "scopes/output.h"

namespace varnel::scopes {
namespace {

using scope_json::appendJsonString;

struct Rule {
  std::string_view id;
  std::string_view name;
  std::string_view shortDescription;
  std::string_view fullDescription;
  // The default for the rule. Each result writes its own level as well, so a lock-scope result can
  // be a warning although its rule says note.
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
// These two are positions in kRules and go into the log as ruleIndex, so they must change together
// with the order of the rows.
constexpr size_t kScopeRule = 0;
constexpr size_t kLeakRule = 1;

// A finding kind's rule: its name as id and a name in the SARIF style ("DoubleLock").
std::string ruleName(std::string_view kind) {
  std::string name;
  // True at the start so that the first letter is raised too. A hyphen is dropped and sets it
  // again: "double-lock" gives "Double", then "Lock".
  bool upper = true;
  for (char c : kind) {
    if (c == '-') {
      upper = true;
      continue;
    }
    // Only a to z are shifted, so digits and capitals pass through unchanged whatever the locale.
    name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

// Appends one rule object, with a comma before it unless it is the first. The literals put no
// quotes around the values because appendJsonString writes them.
void appendRule(std::string& out, bool first, std::string_view id, std::string_view name,
                std::string_view shortDescription, std::string_view fullDescription,
                std::string_view level) {
  if (!first) out.push_back(',');
  out.append("{\"id\":");
  appendJsonString(out, id);
  out.append(",\"name\":");
  appendJsonString(out, name);
  out.append(",\"shortDescription\":{\"text\":");
  appendJsonString(out, shortDescription);
  out.append("},\"fullDescription\":{\"text\":");
  appendJsonString(out, fullDescription);
  out.append("},\"defaultConfiguration\":{\"level\":");
  appendJsonString(out, level);
  out.append("}}");
}

// SRCROOT is the name code-scanning services give the root of the checked-out sources.
std::string baseId(size_t base) {
  return base == 0 ? "SRCROOT" : "SRCROOT" + std::to_string(base + 1);
}

}  // namespace

SarifLog::SarifLog(std::string_view toolVersion, std::span<const std::string> rootUris,
                   SarifRules rules)
    : toolVersion_(toolVersion), rules_(rules) {
  for (const std::string& uri : rootUris) {
    const auto known = std::find(baseUris_.begin(), baseUris_.end(), uri);
    // Taken before the push below: for a new URI, `known` is the end, so the distance equals the
    // index the URI is about to get. URIs A, B, A give the indexes 0, 1, 0 and two entries in
    // baseUris_.
    baseOfRoot_.push_back(static_cast<size_t>(known - baseUris_.begin()));
    if (known == baseUris_.end()) baseUris_.push_back(uri);
  }
}

// Leaves the results array, the run and the runs array open for appendTail to close.
void SarifLog::appendHead(std::string& out) const {
  out.append(
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"varnel-go-scopes\",\"version\":");
  appendJsonString(out, toolVersion_);
  out.append(",\"rules\":[");
  if (rules_ == SarifRules::Scopes) {
    for (const Rule& rule : kRules) {
      // Comparing addresses finds the first row, which works only because `rule` is a reference
      // into the table and not a copy.
      appendRule(out, &rule == kRules, rule.id, rule.name, rule.shortDescription,
                 rule.fullDescription, rule.level);
    }
  } else {
    for (const package::FindingKindRow& kind : package::kFindingKinds) {
      // The table has a single description per kind, so it serves as both the short and the full
      // text.
      appendRule(out, kind.kind == package::kFindingKinds.front().kind, kind.name,
                 ruleName(kind.name), kind.description, kind.description, kind.sarifLevel);
    }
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

// For a log of SarifRules::Scopes only, as is appendLeak: their rule indexes are positions in
// kRules and would pick an unrelated row of the other table.
void SarifLog::appendResult(std::string& out, size_t root, std::string_view relativePath,
                            const analyzer::LockScope& scope, SarifLevel level) {
  appendResultHead(out, kScopeRule, level == SarifLevel::Warning ? "warning" : "note");
  std::string message;
  // Without colour, as the text goes into a JSON string and not to a terminal.
  appendScopeMessage(message, scope, Colour::Off);
  appendResultTail(out, message, root, relativePath, scope.StartLine, scope.EndLine);
}

void SarifLog::appendLeak(std::string& out, size_t root, std::string_view relativePath,
                          const FoundLeak& leak) {
  appendResultHead(out, kLeakRule, "warning");
  appendResultTail(out, leak.message, root, relativePath, leak.line, leak.returnLine);
}

void SarifLog::appendFinding(std::string& out, size_t root, std::string_view relativePath,
                             const FoundFinding& finding) {
  // The enum value serves as the row in kFindingKinds and as the ruleIndex, so the table must keep
  // the order of the enum. appendHead lists the rules in that order too.
  const auto rule = static_cast<size_t>(finding.kind);
  appendResultHead(out, rule, package::kFindingKinds[rule].sarifLevel);
  // Written out here because appendResultTail closes the result, and related locations may still
  // have to follow.
  out.append(",\"message\":{\"text\":");
  appendJsonString(out, finding.message);
  out.append("},\"locations\":[");
  appendLocation(out, root, relativePath, finding.line, finding.line);
  out.push_back(']');
  if (!finding.related.empty()) {
    out.append(",\"relatedLocations\":[");
    for (size_t i = 0; i < finding.related.size(); ++i) {
      const FoundSite& related = finding.related[i];
      if (i > 0) out.push_back(',');
      // Ids count from 1 within each result. The object is opened here, so only the bare
      // physicalLocation member is added to it below.
      out.append("{\"id\":" + std::to_string(i + 1) + ",\"message\":{\"text\":");
      appendJsonString(out, related.message);
      out.append("},");
      // A related site carries its own root and path, as it may lie in another file than the
      // finding.
      appendPhysicalLocation(out, related.root, related.relativePath, related.line, related.line);
      out.push_back('}');
    }
    out.push_back(']');
  }
  out.push_back('}');
}

// The comma goes before each result but the first, so no caller has to know which result is the
// last.
void SarifLog::appendResultHead(std::string& out, size_t ruleIndex, std::string_view level) {
  out.append(firstResult_ ? "\n" : ",\n");  // a result a line: a log that diffs and greps well
  firstResult_ = false;
  out.append("{\"ruleId\":");
  appendJsonString(out, rules_ == SarifRules::Scopes ? kRules[ruleIndex].id
                                                     : package::kFindingKinds[ruleIndex].name);
  out.append(",\"ruleIndex\":" + std::to_string(ruleIndex) + ",\"level\":");
  appendJsonString(out, level);
}

void SarifLog::appendLocation(std::string& out, size_t root, std::string_view relativePath,
                              int64_t startLine, int64_t endLine) const {
  out.push_back('{');
  appendPhysicalLocation(out, root, relativePath, startLine, endLine);
  out.push_back('}');
}

void SarifLog::appendPhysicalLocation(std::string& out, size_t root,
                                      std::string_view relativePath, int64_t startLine,
                                      int64_t endLine) const {
  out.append("\"physicalLocation\":{\"artifactLocation\":{\"uri\":");
  appendJsonString(out, relativeUriReference(relativePath));
  out.append(",\"uriBaseId\":");
  // The root number is checked: one without a URI from the constructor throws std::out_of_range.
  appendJsonString(out, baseId(baseOfRoot_.at(root)));
  // The region never ends before it starts: a start at 40 with an end at 38 is written as 40 to
  // 40.
  out.append("},\"region\":{\"startLine\":" + std::to_string(startLine) +
             ",\"endLine\":" + std::to_string(std::max(endLine, startLine)) + "}}");
}

void SarifLog::appendResultTail(std::string& out, std::string_view message, size_t root,
                                std::string_view relativePath, int64_t startLine,
                                int64_t endLine) const {
  out.append(",\"message\":{\"text\":");
  appendJsonString(out, message);
  out.append("},\"locations\":[");
  appendLocation(out, root, relativePath, startLine, endLine);
  out.append("]}");
}

void SarifLog::appendTail(std::string& out) const {
  // Closes the results, the run, the runs and the log, in that order. With no results the array
  // holds just a line feed, which is still valid JSON.
  out.append("\n]}]}\n");
}

}  // namespace varnel::scopes
