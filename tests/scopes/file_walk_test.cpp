// The pure parts of the walk: which names the go command skips, and how paths are printed.
#include "scopes/file_walk.h"

#include <gtest/gtest.h>

namespace varnel::scopes {
namespace {

TEST(SkipRules, NamesTheGoCommandLeavesOut) {
  const struct {
    std::string_view name;
    EntryKind kind;
    bool skipped;
  } cases[] = {
      {".git", EntryKind::folder, true},       {".x.go", EntryKind::file, true},
      {"_obj", EntryKind::folder, true},       {"_x.go", EntryKind::file, true},
      {"testdata", EntryKind::folder, true},   {"vendor", EntryKind::folder, true},
      {"testdata", EntryKind::file, false},    {"vendor", EntryKind::file, false},
      {"testdata2", EntryKind::folder, false}, {"Vendor", EntryKind::folder, false},
      {"a_b.go", EntryKind::file, false},      {"x.go", EntryKind::folder, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skippedByGoCommand(c.name, c.kind), c.skipped) << c.name;
  }
}

TEST(DisplayPaths, JoinedWithOneSlash) {
  EXPECT_EQ(joinDisplay("", "a.go"), "a.go");  // the implicit current folder prints bare
  EXPECT_EQ(joinDisplay(".", "a.go"), "./a.go");
  EXPECT_EQ(joinDisplay("src", "a.go"), "src/a.go");
  EXPECT_EQ(joinDisplay("src/", "a.go"), "src/a.go");
  EXPECT_EQ(joinDisplay("/", "a.go"), "/a.go");
  EXPECT_EQ(joinDisplay("C:/", "a.go"), "C:/a.go");
}

TEST(DisplayPaths, NativeSeparatorBecomesSlash) {
  EXPECT_EQ(displayRoot("C:\\src\\pkg", '\\'), "C:/src/pkg");
  EXPECT_EQ(displayRoot("..\\pkg/sub", '\\'), "../pkg/sub");
  // On POSIX a backslash is part of a name and stays.
  EXPECT_EQ(displayRoot("odd\\name", '/'), "odd\\name");
}

}  // namespace
}  // namespace varnel::scopes
