// A file's contents replaced whole: the new text, the old permissions, nothing left beside it;
// through a link, the file it leads to; a missing file stays missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace varnel::platform {
namespace {
namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReplaceFileContents, KeepsThePermissionsAndLeavesNothingBeside) {
  const fs::path root = fs::temp_directory_path() / "varnel-replace-test";
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path file = root / "x.go";
  std::ofstream(file, std::ios::binary) << "package x\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::perms before = fs::status(file).permissions();

  EXPECT_EQ(replaceFileContents(file.native(), "package x\n\nvar y = 1\n"), "");
  EXPECT_EQ(contents(file), "package x\n\nvar y = 1\n");
  EXPECT_EQ(fs::status(file).permissions(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);

  std::error_code linkError;
  fs::create_symlink(file, root / "link.go", linkError);
  if (!linkError) {  // Windows may refuse to make links
    EXPECT_EQ(replaceFileContents((root / "link.go").native(), "package x\n"), "");
    EXPECT_TRUE(fs::is_symlink(root / "link.go"));
    EXPECT_EQ(contents(file), "package x\n");
  }

  EXPECT_NE(replaceFileContents((root / "missing.go").native(), "package x\n"), "");
  EXPECT_FALSE(fs::exists(root / "missing.go"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace varnel::platform
