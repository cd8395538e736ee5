// The calls processFile records for each scope when asked (for an editor that highlights them):
// which calls, under which scope, and that asking never changes the scopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "analyzer/analyzer.h"
#include "platform/platform.h"
#include "scope_format.h"
#include "syntax/parser.h"

namespace varnel::analyzer {
namespace {

struct Recorded {
  FileScopes result;
  // Calls are byte ranges into the analysed text, so turning them back into source needs the same
  // text that was passed in.
  std::vector<ScopeCall> calls;
};

Recorded analyzeRecording(std::string_view src, Workspace& workspace,
                          const LineNumbering& numbering = LineNumbering::directives()) {
  Recorded recorded;
  // The planted entry would survive if processFile merely appended. The check for an empty list on
  // texts without scopes would then fail.
  recorded.calls.push_back({});  // the list is cleared first
  recorded.result =
      processFile("a.go", src, workspace, LockFreeTexts::Skipped, numbering, &recorded.calls);
  return recorded;
}

// "scope: +call -call" for each scope, joined by "; ": + acquires, - releases.
std::string formatCalls(std::string_view src, const Recorded& recorded) {
  std::string out;
  // Walks the scopes, not the calls, so a scope that got no calls would still show up as a bare
  // "0:" and fail the comparison.
  for (size_t scope = 0; recorded.result.scopes && scope < recorded.result.scopes->size();
       ++scope) {
    if (!out.empty()) out += "; ";
    out += std::to_string(scope) + ":";
    for (const ScopeCall& call : recorded.calls) {
      if (call.scope != scope) continue;
      // The range is half open and covers the whole call, from the receiver to the closing
      // parenthesis, with any blanks or line breaks in between.
      out += std::string(call.isLock ? " +" : " -") +
             std::string(src.substr(call.start, call.end - call.start));
    }
  }
  return out.empty() ? "none" : out;
}

TEST(ScopeCalls, EachScopeListsTheCallsPairedIntoIt) {
  struct Case {
    const char* name;
    const char* src;
    const char* want;
  };
  // Scope numbers index the final, ordered list and not the order of pairing: a.RLock() comes
  // after b.Lock() in the text, yet it belongs to scope 0 because a sorts before b.
  for (const Case& c : std::vector<Case>{
           {"one pair", "package p; func f() { mu.Lock(); x(); mu.Unlock() }",
            "0: +mu.Lock() -mu.Unlock()"},
           {"deferred, with arguments and spaces",
            "package p; func f() { s.m[i].Lock( ); defer s.m[i].Unlock(\n) }",
            "0: +s.m[i].Lock( ) -s.m[i].Unlock(\n)"},
           {"merged pairs keep all their calls",
            "package p; func f() {\nmu.Lock()\nmu.Lock()\nmu.Unlock()\nmu.Unlock()\n}",
            "0: +mu.Lock() +mu.Lock() -mu.Unlock() -mu.Unlock()"},
           {"scopes of several locks, ordered as the scopes are",
            "package p; func f() {\nb.Lock()\na.RLock()\nb.Unlock()\na.RUnlock()\n}",
            "0: +a.RLock() -a.RUnlock(); 1: +b.Lock() -b.Unlock()"},
           {"separate sections of one lock",
            "package p; func f() {\nmu.Lock()\nmu.Unlock()\n\nmu.Lock()\nmu.Unlock()\n}",
            "0: +mu.Lock() -mu.Unlock(); 1: +mu.Lock() -mu.Unlock()"},
           {"unmatched calls are no scope's",
            "package p; func f() {\nmu.Unlock()\nmu.Lock()\nmu.Unlock()\nmu.Lock()\n}",
            "0: +mu.Lock() -mu.Unlock()"},
           {"functions and literals in the order of their scopes",
            "package p\nfunc f() { a.Lock(); g(func() { b.Lock(); b.Unlock() }); a.Unlock() }\n"
            "func h() { c.Lock(); defer c.Unlock() }",
            "0: +a.Lock() -a.Unlock(); 1: +b.Lock() -b.Unlock(); 2: +c.Lock() -c.Unlock()"},
           {"no scope", "package p; func f() { mu.Unlock() }", "none"},
       }) {
    platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
      Workspace workspace;
      EXPECT_EQ(formatCalls(c.src, analyzeRecording(c.src, workspace)), c.want) << c.name;
      return 0;
    });
  }
}

// The 1-based line of `pos`, counting line feeds.
int64_t lineOf(std::string_view src, size_t pos) {
  return 1 + std::count(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
}

// Over every file of the standard library that names a lock method: the same scopes with and
// without recording, and each scope made of calls at least one of which takes it (on its lines)
// and one releases it (not before it starts).
void expectRecordingChangesNothing(const std::vector<std::string>& texts) {
  // Separate workspaces keep the recording run from affecting the plain run it is compared with,
  // while each is still reused from text to text.
  Workspace workspace;
  Workspace plainWorkspace;
  size_t scopes = 0;
  for (const std::string& src : texts) {
    // Physical numbering is required because lineOf counts line feeds and knows nothing of line
    // directives.
    const Recorded recorded = analyzeRecording(src, workspace, LineNumbering::physical());
    const FileScopes plain =
        processFile("a.go", src, plainWorkspace, LockFreeTexts::Skipped, LineNumbering::physical());
    ASSERT_EQ(testing::formatResult(recorded.result), testing::formatResult(plain));
    if (!plain.scopes) {
      EXPECT_TRUE(recorded.calls.empty());
      continue;
    }
    const std::vector<LockScope>& found = *plain.scopes;
    scopes += found.size();
    std::vector<int> acquires(found.size()), releases(found.size());
    for (size_t i = 0; i < recorded.calls.size(); ++i) {
      const ScopeCall& call = recorded.calls[i];
      // Must be fatal, since the lines below use call.scope as an index.
      ASSERT_LT(call.scope, found.size());
      // Calls are sorted by scope and then by start. The comparison is strict, so the same call
      // listed twice in one scope would also fail.
      if (i > 0) {
        const ScopeCall& before = recorded.calls[i - 1];
        EXPECT_TRUE(before.scope < call.scope ||
                    (before.scope == call.scope && before.start < call.start));
      }
      const std::string_view text = std::string_view(src).substr(call.start, call.end - call.start);
      EXPECT_TRUE(text.ends_with(")")) << text;
      // Only the first character is compared because the name can differ from the source, as when
      // an index becomes [...]. An empty name passes.
      EXPECT_TRUE(text.starts_with(found[call.scope].VarName.substr(0, 1))) << text;
      const LockScope& scope = found[call.scope];
      const int64_t line = lineOf(src, call.start);
      EXPECT_GE(line, scope.StartLine) << text;
      // Only acquisitions are held to EndLine: a deferred scope takes its end from the closing
      // brace, not from the line of its release.
      if (call.isLock) {
        EXPECT_LE(line, scope.EndLine) << text;
      }
      (call.isLock ? acquires : releases)[call.scope]++;
    }
    // At least one of each, not exactly one, because merged pairs leave several calls in one
    // scope.
    for (size_t s = 0; s < found.size(); ++s) {
      EXPECT_GE(acquires[s], 1) << found[s].VarName;
      EXPECT_GE(releases[s], 1) << found[s].VarName;
    }
  }
  // A floor on the total, so the test cannot pass by finding hardly any scopes.
  EXPECT_GT(scopes, 800u);
}

TEST(ScopeCalls, RecordingOverTheStandardLibraryChangesNoScope) {
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VARNEL_GO_CORPUS)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".go") continue;
    // Binary mode keeps the bytes as they are on disk, with no line ending translation.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.find(kAcquisitionMark) != std::string::npos) texts.push_back(std::move(text));
  }
  ASSERT_GT(texts.size(), 300u) << "the Go sources (golang-1.19-src) are missing";
  // One large stack serves the whole loop, as all the texts are analysed inside this single call.
  platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
    expectRecordingChangesNothing(texts);
    return 0;
  });
}

}  // namespace
}  // namespace varnel::analyzer
