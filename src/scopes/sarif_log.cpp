#include "scopes/sarif_log.h"

#include <algorithm>

#include "scope_json/scope_json.h"
#include "scopes/file_uri.h"
#include "scopes/output.h"

namespace varnel::scopes {
namespace {

using scope_json::appendJsonString;

constexpr std::string_view kRuleId = "lock-scope";
constexpr std::string_view kShortDescription = "A lock is held over these lines.";
constexpr std::string_view kFullDescription =
    "A mutex-style lock is held from the call that takes it (Lock or RLock) through the call "
    "that releases it, or to the end of the function when the release is deferred. Long "
    "critical sections make contention and deadlocks more likely: with --max-lines, the scopes "
    "spanning more lines than the limit are warnings.";

// SRCROOT is the name code-scanning services give the root of the checked-out sources.
std::string baseId(size_t base) {
  return base == 0 ? "SRCROOT" : "SRCROOT" + std::to_string(base + 1);
}

}  // namespace

SarifLog::SarifLog(std::string_view toolVersion, std::span<const std::string> rootUris)
    : toolVersion_(toolVersion) {
  for (const std::string& uri : rootUris) {
    const auto known = std::find(baseUris_.begin(), baseUris_.end(), uri);
    baseOfRoot_.push_back(static_cast<size_t>(known - baseUris_.begin()));
    if (known == baseUris_.end()) baseUris_.push_back(uri);
  }
}

void SarifLog::appendHead(std::string& out) const {
  out.append(
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"varnel-go-scopes\",\"version\":");
  appendJsonString(out, toolVersion_);
  out.append(",\"rules\":[{\"id\":");
  appendJsonString(out, kRuleId);
  out.append(",\"name\":\"LockScope\",\"shortDescription\":{\"text\":");
  appendJsonString(out, kShortDescription);
  out.append("},\"fullDescription\":{\"text\":");
  appendJsonString(out, kFullDescription);
  out.append("},\"defaultConfiguration\":{\"level\":\"note\"}}]}},\"originalUriBaseIds\":{");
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
  out.append(firstResult_ ? "\n" : ",\n");  // a result a line: a log that diffs and greps well
  firstResult_ = false;
  out.append("{\"ruleId\":");
  appendJsonString(out, kRuleId);
  out.append(",\"ruleIndex\":0,\"level\":");
  out.append(level == SarifLevel::warning ? "\"warning\"" : "\"note\"");
  out.append(",\"message\":{\"text\":");
  std::string message;
  appendScopeMessage(message, scope, Colour::off);
  appendJsonString(out, message);
  out.append("},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":");
  appendJsonString(out, relativeUriReference(relativePath));
  out.append(",\"uriBaseId\":");
  appendJsonString(out, baseId(baseOfRoot_.at(root)));
  out.append("},\"region\":{\"startLine\":" + std::to_string(scope.StartLine) +
             ",\"endLine\":" + std::to_string(std::max(scope.EndLine, scope.StartLine)) + "}}}]}");
}

void SarifLog::appendTail(std::string& out) const {
  out.append("\n]}]}\n");
}

}  // namespace varnel::scopes
