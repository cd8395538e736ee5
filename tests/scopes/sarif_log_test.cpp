// The SARIF log of a run, whole, for a small run.
#include "scopes/sarif_log.h"

#include <gtest/gtest.h>

namespace varnel::scopes {
namespace {

TEST(SarifLog, TwoRulesOneResultPerScopeOrLeakFilesRelativeToTheirRoot) {
  const std::vector<std::string> roots = {"file:///src/", "file:///src/", "file:///other/"};
  SarifLog log("1.2.3", roots);
  std::string out;
  log.appendHead(out);
  log.appendResult(out, 0, "a b.go", {4, 5, "mu", "Lock", false}, SarifLevel::Note);
  log.appendResult(out, 2, "x.go", {7, 70, "s.mu", "RLock", true}, SarifLevel::Warning);
  log.appendLeak(out, 0, "y.go", {12, 15, "mu Lock is still held when the function returns..."});
  log.appendTail(out);
  EXPECT_EQ(
      out,
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"varnel-go-scopes\",\"version\":\"1.2.3\","
      "\"rules\":[{\"id\":\"lock-scope\",\"name\":\"LockScope\",\"shortDescription\":{\"text\":"
      "\"A lock is held over these lines.\"},\"fullDescription\":{\"text\":\"A mutex-style lock "
      "is held from the call that takes it (Lock or RLock) through the last line it is held on "
      "along the function's paths: its release on each path, or the end of the function when "
      "the release is deferred. Long critical sections make contention and deadlocks more "
      "likely: with --max-lines, the scopes spanning more lines than the limit are warnings.\"},"
      "\"defaultConfiguration\":{\"level\":\"note\"}},{\"id\":\"lock-leak\",\"name\":"
      "\"LockLeak\",\"shortDescription\":{\"text\":\"A lock is still held when the function "
      "returns.\"},\"fullDescription\":{\"text\":\"The function releases this lock on some "
      "path but returns on another while still holding it, so the next caller to take it waits "
      "forever. (A function that never releases the lock is taken to hand it to its caller on "
      "purpose, and is not reported.)\"},\"defaultConfiguration\":{\"level\":\"warning\"}}]}},"
      "\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":\"file:///src/\"},\"SRCROOT2\":{\"uri\":"
      "\"file:///other/\"}},\"results\":[\n"
      "{\"ruleId\":\"lock-scope\",\"ruleIndex\":0,\"level\":\"note\",\"message\":{\"text\":\"mu "
      "Lock held through line 5 (2 lines)\"},\"locations\":[{\"physicalLocation\":{"
      "\"artifactLocation\":{\"uri\":\"a%20b.go\",\"uriBaseId\":\"SRCROOT\"},\"region\":{"
      "\"startLine\":4,\"endLine\":5}}}]},\n"
      "{\"ruleId\":\"lock-scope\",\"ruleIndex\":0,\"level\":\"warning\",\"message\":{\"text\":"
      "\"s.mu RLock held through line 70 (64 lines), released by a deferred call\"},"
      "\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"x.go\","
      "\"uriBaseId\":\"SRCROOT2\"},\"region\":{\"startLine\":7,\"endLine\":70}}}]},\n"
      "{\"ruleId\":\"lock-leak\",\"ruleIndex\":1,\"level\":\"warning\",\"message\":{\"text\":"
      "\"mu Lock is still held when the function returns...\"},\"locations\":[{"
      "\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"y.go\",\"uriBaseId\":\"SRCROOT\"},"
      "\"region\":{\"startLine\":12,\"endLine\":15}}}]}\n"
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
