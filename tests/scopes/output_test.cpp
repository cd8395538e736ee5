#include "scopes/output.h"

#include <gtest/gtest.h>

#include "service/response_encoder.h"
#include "service/wire_records.h"

namespace varnel::scopes {
namespace {

using analyzer::LockScope;

// As processFile returns them for one function: by receiver, then start line.
const std::vector<LockScope> kScopes = {
    {7, 9, "a.mu", "RLock", false},
    {3, 12, "b", "Lock", true},
    {7, 7, "c[...]", "Lock", false},
};

TEST(TextLines, DownTheFileKeepingTiesInOrder) {
  std::string out;
  appendTextLines(out, "dir/x.go", kScopes, Colour::off);
  EXPECT_EQ(out,
            "dir/x.go:3-12: b Lock (deferred)\n"
            "dir/x.go:7-9: a.mu RLock\n"
            "dir/x.go:7-7: c[...] Lock\n");
}

TEST(TextLines, ColouredLikeGrep) {
  std::string out;
  appendTextLines(out, "x.go", std::span(kScopes).first(1), Colour::on);
  EXPECT_EQ(out,
            "\x1b[35mx.go\x1b[0m\x1b[36m:\x1b[0m\x1b[32m7-9\x1b[0m\x1b[36m:\x1b[0m a.mu "
            "\x1b[1mRLock\x1b[0m\n");
}

TEST(JsonLine, ScopesAsTheDaemonWritesThem) {
  service::Response response{"1", "x&y.go", kScopes, ""};
  std::string daemon;
  service::appendResponseLine(daemon, response);
  std::string line;
  appendJsonLine(line, "x&y.go", kScopes);
  EXPECT_EQ(line, R"({"file":"x\u0026y.go",)" + daemon.substr(daemon.find("\"scopes\"")));
}

TEST(MinLines, SpanCountsBothEnds) {
  const std::vector<LockScope> scopes = {
      {5, 5, "a", "Lock", false}, {5, 6, "b", "Lock", false}, {9, 2, "c", "Lock", false}};
  auto names = [](const std::vector<LockScope>& kept) {
    std::string joined;
    for (const LockScope& scope : kept) joined += scope.VarName;
    return joined;
  };
  EXPECT_EQ(names(scopesSpanning(scopes, 0)), "abc");
  EXPECT_EQ(names(scopesSpanning(scopes, 1)), "ab");
  EXPECT_EQ(names(scopesSpanning(scopes, 2)), "b");
  EXPECT_EQ(names(scopesSpanning(scopes, 3)), "");
}

}  // namespace
}  // namespace varnel::scopes
