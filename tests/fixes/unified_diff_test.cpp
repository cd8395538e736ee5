// The diff of a file's fixes against GNU diff -u's of the same two texts: the same hunks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixes/apply.h"
#include "fixes/unified_diff.h"

namespace varnel::fixes {
namespace {

// The hunks `diff -u` prints for the two texts (its two header lines dropped); nothing where it
// cannot be run.
std::optional<std::string> gnuDiffHunks(const std::string& before, const std::string& after) {
#ifdef _WIN32
  (void)before, (void)after;
  return std::nullopt;
#else
  // Nothing here means the comparison is skipped, while an empty string means that diff found the
  // texts equal.
  if (!std::filesystem::exists("/usr/bin/diff")) return std::nullopt;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto folder = std::filesystem::temp_directory_path() / ("varnel-diff-" + std::to_string(stamp));
  std::filesystem::create_directories(folder);
  // Each stream is a temporary, closed at the end of its statement, so both files are complete
  // before diff reads them. Binary mode keeps the bytes as given, a missing last line feed
  // included.
  std::ofstream(folder / "a", std::ios::binary) << before;
  std::ofstream(folder / "b", std::ios::binary) << after;
  std::string out;
  const std::string command = "/usr/bin/diff -u '" + (folder / "a").string() + "' '" +
                              (folder / "b").string() + "'";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove_all(folder);
  // Each pass drops one line. Without a line feed, find gives npos, and npos + 1 wraps to 0, so
  // nothing is erased.
  for (int header = 0; header < 2 && !out.empty(); ++header) out.erase(0, out.find('\n') + 1);
  return out;
#endif
}

std::string numberedLines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "\tline" + std::to_string(i) + "()\n";
  return text;
}

// An edit is a start offset, an end offset and the new text; equal offsets insert. The test
// applies the edits without orderedEdits, so rows list them in ascending order.
struct DiffCase {
  const char* name;
  std::string before;
  std::vector<TextEdit> edits;
};

void PrintTo(const DiffCase& row, std::ostream* out) { *out << row.name; }

class UnifiedDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(UnifiedDiff, HasTheHunksOfDiffU) {
  const DiffCase& row = GetParam();
  const std::string after = applyEdits(row.before, row.edits);
  const std::string diff = unifiedDiff("p/x.go", row.before, row.edits);
  // Asserted, since the find of "@@ " below needs a hunk to be there. This also checks the header
  // lines where diff cannot be run.
  ASSERT_TRUE(diff.starts_with("diff p/x.go.orig p/x.go\n--- p/x.go.orig\n+++ p/x.go\n@@ "))
      << diff;
  const std::optional<std::string> expected = gnuDiffHunks(row.before, after);
  if (!expected) GTEST_SKIP() << "no diff to compare with";
  EXPECT_EQ(diff.substr(diff.find("@@ ")), *expected);
}

const std::string kTwenty = numberedLines(1, 20);
uint32_t lineStart(int line) {
  return static_cast<uint32_t>(kTwenty.find("\tline" + std::to_string(line) + "()"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnifiedDiff,
    ::testing::Values(
        DiffCase{"AReleaseBeforeAReturn", kTwenty, {{lineStart(10) + 1, lineStart(10) + 1, "mu.Unlock()\n\t"}}},
        DiffCase{"AMethodRenamed", kTwenty, {{lineStart(5) + 5, lineStart(5) + 5, "Un"}}},
        DiffCase{"TwoHunksApart", kTwenty,
                 {{lineStart(3), lineStart(3), "\tmu.Unlock()\n"}, {lineStart(17), lineStart(17), "\tmu.Unlock()\n"}}},
        DiffCase{"OneHunkWhereContextsMeet", kTwenty,
                 {{lineStart(5), lineStart(5), "\tmu.Unlock()\n"}, {lineStart(11), lineStart(11), "\tmu.Unlock()\n"}}},
        DiffCase{"AtTheFirstLine", kTwenty, {{0, 0, "// x\n"}}},
        DiffCase{"AtTheEndWithoutALineFeed", "a\nb\nc", {{5, 5, "\nd"}}},
        DiffCase{"TheLastLineWithoutALineFeed", "a\nb\nc", {{4, 5, "C"}}}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

TEST(UnifiedDiff, IsEmptyWhenNothingChanges) {
  EXPECT_EQ(unifiedDiff("x.go", "a\n", std::vector<TextEdit>{}), "");
  // An edit that puts back the same bytes counts as no change, so not even the header is written.
  EXPECT_EQ(unifiedDiff("x.go", "a\n", std::vector<TextEdit>{{0, 1, "a"}}), "");
}

}  // namespace
}  // namespace varnel::fixes
