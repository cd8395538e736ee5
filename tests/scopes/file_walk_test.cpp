// The walk: which names the go command skips, how paths are printed, and the order in which
// the files of a tree are found.
#include "scopes/file_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "scopes/task_list.h"

namespace varnel::scopes {
namespace {

TEST(SkipRules, NamesTheGoCommandLeavesOut) {
  const struct {
    std::string_view name;
    EntryKind kind;
    bool skipped;
  } cases[] = {
      {".git", EntryKind::Folder, true},       {".x.go", EntryKind::File, true},
      {"_obj", EntryKind::Folder, true},       {"_x.go", EntryKind::File, true},
      {"testdata", EntryKind::Folder, true},   {"vendor", EntryKind::Folder, true},
      {"testdata", EntryKind::File, false},    {"vendor", EntryKind::File, false},
      {"testdata2", EntryKind::Folder, false}, {"Vendor", EntryKind::Folder, false},
      {"a_b.go", EntryKind::File, false},      {"x.go", EntryKind::Folder, false},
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

std::vector<std::string> displayPathsFound(const std::vector<std::string>& paths) {
  TaskList list;
  findSourceFiles(startingPoints(paths), {}, list);
  EXPECT_TRUE(list.isComplete());
  std::vector<std::string> found;
  for (size_t i = 0; i < list.size(); ++i) found.push_back(list.found(i)->displayPath);
  return found;
}

// The files of a folder are handed on as the walk finds them, so the walk itself must find
// them in the order they are printed: byte order of the whole path, where a folder's files
// interleave with its neighbours' names ('-' and '.' sort before '/').
TEST(Walk, FindsFilesInByteOrderOfTheirPaths) {
  namespace fs = std::filesystem;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path tree = fs::temp_directory_path() / ("varnel-walk-" + std::to_string(stamp));
  const std::vector<std::string> files = {
      "a.go",    "a-b.go", "a/x.go", "a/b/y.go", "a.go.d/z.go", "ab.go",     "a0/w.go",
      "a-/v.go", "b/a.go", "b.go",   "C.go",     "\xc3\xa9.go", "z/z/z/z.go"};
  for (const std::string& file : files) {
    const fs::path path = tree / std::u8string(file.begin(), file.end());  // UTF-8 everywhere
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "package p\n";
  }
  std::vector<std::string> expected;
  for (const std::string& file : files) expected.push_back(tree.generic_string() + "/" + file);
  std::sort(expected.begin(), expected.end());

  EXPECT_EQ(displayPathsFound({tree.string()}), expected);
  // Two PATHs reaching the same files: merged, each file once.
  EXPECT_EQ(displayPathsFound({tree.string(), (tree / "a").string()}), expected);
  fs::remove_all(tree);
}

}  // namespace
}  // namespace varnel::scopes
