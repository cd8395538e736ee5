// The SARIF log of a run, whole, for a small run.
#include "scopes/sarif_log.h"

#include <gtest/gtest.h>

namespace varnel::scopes {
namespace {

TEST(SarifLog, OneRuleOneResultPerScopeFilesRelativeToTheirRoot) {
  const std::vector<std::string> roots = {"file:///src/", "file:///src/", "file:///other/"};
  SarifLog log("1.2.3", roots);
  std::string out;
  log.appendHead(out);
  log.appendResult(out, 0, "a b.go", {4, 5, "mu", "Lock", false}, SarifLevel::note);
  log.appendResult(out, 2, "x.go", {7, 70, "s.mu", "RLock", true}, SarifLevel::warning);
  log.appendTail(out);
  EXPECT_EQ(
      out,
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"varnel-go-scopes\",\"version\":\"1.2.3\","
      "\"rules\":[{\"id\":\"lock-scope\",\"name\":\"LockScope\",\"shortDescription\":{\"text\":"
      "\"A lock is held over these lines.\"},\"fullDescription\":{\"text\":\"A mutex-style lock "
      "is held from the call that takes it (Lock or RLock) through the call that releases it, or "
      "to the end of the function when the release is deferred. Long critical sections make "
      "contention and deadlocks more likely: with --max-lines, the scopes spanning more lines "
      "than the limit are warnings.\"},\"defaultConfiguration\":{\"level\":\"note\"}}]}},"
      "\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":\"file:///src/\"},\"SRCROOT2\":{\"uri\":"
      "\"file:///other/\"}},\"results\":[\n"
      "{\"ruleId\":\"lock-scope\",\"ruleIndex\":0,\"level\":\"note\",\"message\":{\"text\":\"mu "
      "Lock held through line 5 (2 lines)\"},\"locations\":[{\"physicalLocation\":{"
      "\"artifactLocation\":{\"uri\":\"a%20b.go\",\"uriBaseId\":\"SRCROOT\"},\"region\":{"
      "\"startLine\":4,\"endLine\":5}}}]},\n"
      "{\"ruleId\":\"lock-scope\",\"ruleIndex\":0,\"level\":\"warning\",\"message\":{\"text\":"
      "\"s.mu RLock held through line 70 (64 lines), released by a deferred call\"},"
      "\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"x.go\","
      "\"uriBaseId\":\"SRCROOT2\"},\"region\":{\"startLine\":7,\"endLine\":70}}}]}\n"
      "]}]}\n");
}

TEST(SarifLog, AnEmptyRunIsAValidLog) {
  SarifLog log("1", std::vector<std::string>{"file:///x/"});
  std::string out;
  log.appendHead(out);
  log.appendTail(out);
  EXPECT_TRUE(out.ends_with("\"results\":[\n]}]}\n")) << out;
}

}  // namespace
}  // namespace varnel::scopes
