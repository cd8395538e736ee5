// Folder identities: the same folder whatever path reaches it, different folders apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace varnel::platform {
namespace {
namespace fs = std::filesystem;

TEST(FileIdentity, OneFolderByAnyPathAndOthersApart) {
  const fs::path root = fs::temp_directory_path() / "varnel-identity-test";
  fs::remove_all(root);
  fs::create_directories(root / "a" / "b");
  const auto a = fileIdentity(root / "a");
  const auto b = fileIdentity(root / "a" / "b");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(fileIdentity(root / "a" / "b" / ".."), a);
  std::error_code linkError;
  fs::create_directory_symlink(root / "a", root / "link", linkError);
  if (!linkError) {  // Windows may refuse to make links
    EXPECT_EQ(fileIdentity(root / "link"), a);
  }
  EXPECT_EQ(fileIdentity(root / "missing"), std::nullopt);
  fs::remove_all(root);
}

}  // namespace
}  // namespace varnel::platform
