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

TEST(TextLines, PathLineMessageDownTheFileKeepingTiesInOrder) {
  std::string out;
  for (const LockScope* scope : byStartLine(kScopes))
    appendTextLine(out, "dir/x.go", *scope, Colour::Off);
  EXPECT_EQ(out,
            "dir/x.go:3: b Lock held through line 12 (10 lines), released by a deferred call\n"
            "dir/x.go:7: a.mu RLock held through line 9 (3 lines)\n"
            "dir/x.go:7: c[...] Lock held on this line only\n");
}

TEST(TextLines, MessagesForEveryLength) {
  const struct {
    LockScope scope;
    std::string_view message;
  } cases[] = {
      {{5, 5, "mu", "Lock", false}, "mu Lock held on this line only"},
      {{5, 5, "mu", "Lock", true}, "mu Lock held on this line only, released by a deferred call"},
      {{5, 6, "s.mu", "RLock", false}, "s.mu RLock held through line 6 (2 lines)"},
      {{114, 127, "m.mu", "Lock", false}, "m.mu Lock held through line 127 (14 lines)"},
      // Line directives (the daemon's numbering) can end a scope before it starts.
      {{9, 2, "c", "Lock", false}, "c Lock held on this line only"},
  };
  for (const auto& c : cases) {
    std::string message;
    appendScopeMessage(message, c.scope, Colour::Off);
    EXPECT_EQ(message, c.message);
  }
}

TEST(TextLines, ColouredLikeGrep) {
  std::string out;
  appendTextLine(out, "x.go", kScopes[0], Colour::On);
  EXPECT_EQ(out,
            "\x1b[35mx.go\x1b[0m\x1b[36m:\x1b[0m\x1b[32m7\x1b[0m\x1b[36m:\x1b[0m a.mu "
            "\x1b[1mRLock\x1b[0m held through line 9 (3 lines)\n");
}

TEST(SyntaxErrorLines, PathLineColumnMessage) {
  std::string out;
  appendSyntaxErrorLine(out, "a/b.go", {4, 7, "expected operand"}, Colour::Off);
  EXPECT_EQ(out, "a/b.go:4:7: expected operand\n");
  out.clear();
  appendSyntaxErrorLine(out, "b.go", {2, 11, "string literal not terminated"}, Colour::On);
  EXPECT_EQ(out,
            "\x1b[35mb.go\x1b[0m\x1b[36m:\x1b[0m\x1b[32m2\x1b[0m\x1b[36m:\x1b[0m\x1b[32m11\x1b[0m"
            "\x1b[36m:\x1b[0m string literal not terminated\n");
}

TEST(JsonLine, ScopesAsTheDaemonWritesThem) {
  service::Response response{"1", "x&y.go", kScopes, ""};
  std::string daemon;
  service::appendResponseLine(daemon, response);
  std::string line;
  appendJsonLineStart(line, "x&y.go");
  for (size_t i = 0; i < kScopes.size(); ++i) appendJsonLineScope(line, kScopes[i], i);
  appendJsonLineEnd(line);
  EXPECT_EQ(line, R"({"file":"x\u0026y.go",)" + daemon.substr(daemon.find("\"scopes\"")));
}

TEST(Selection, MinLinesSpanCountsBothEndsMaxLinesFindsLongerOnes) {
  const std::vector<LockScope> scopes = {
      {5, 5, "a", "Lock", false}, {5, 6, "b", "Lock", false}, {9, 2, "c", "Lock", false}};
  auto names = [](const std::vector<LockScope>& kept) {
    std::string joined;
    for (const LockScope& scope : kept) joined += scope.VarName;
    return joined;
  };
  auto spanning = [&](int64_t minLines) {
    std::vector<LockScope> kept = scopes;
    keepScopesSpanning(kept, minLines);
    return names(kept);
  };
  EXPECT_EQ(spanning(0), "abc");
  EXPECT_EQ(spanning(1), "ab");
  EXPECT_EQ(spanning(2), "b");
  EXPECT_EQ(spanning(3), "");
  EXPECT_EQ(names(scopesLongerThan(scopes, 0)), "ab");
  EXPECT_EQ(names(scopesLongerThan(scopes, 1)), "b");
  EXPECT_EQ(names(scopesLongerThan(scopes, 2)), "");
}

TEST(Colour, AlwaysNeverOrWhenATerminalWantsIt) {
  using std::nullopt;
  const struct {
    ColourChoice choice;
    bool terminal;
    std::optional<std::string_view> noColor;
    std::optional<std::string_view> term;
    Colour expected;
  } cases[] = {
      {ColourChoice::Automatic, true, nullopt, "xterm-256color", Colour::On},
      {ColourChoice::Automatic, true, nullopt, nullopt, Colour::On},  // a Windows console
      {ColourChoice::Automatic, true, "", "xterm", Colour::On},       // empty counts as unset
      {ColourChoice::Automatic, true, "1", "xterm", Colour::Off},
      {ColourChoice::Automatic, true, nullopt, "dumb", Colour::Off},
      {ColourChoice::Automatic, false, nullopt, "xterm", Colour::Off},
      {ColourChoice::Always, false, "1", "dumb", Colour::On},
      {ColourChoice::Never, true, nullopt, "xterm", Colour::Off},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseColour(c.choice, c.terminal, c.noColor, c.term), c.expected)
        << static_cast<int>(c.choice) << c.terminal << c.noColor.value_or("(unset)")
        << c.term.value_or("(unset)");
  }
}

}  // namespace
}  // namespace varnel::scopes
