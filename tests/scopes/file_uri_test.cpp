// File names as URIs in the SARIF log.
#include "scopes/file_uri.h"

#include <gtest/gtest.h>

namespace varnel::scopes {
namespace {

TEST(FileUri, RelativeReferencesEncodeAllButUnreservedAndSlash) {
  const struct {
    std::string_view path;
    std::string_view uri;
  } cases[] = {
      {"sync/map.go", "sync/map.go"},
      {"a b/c#d?.go", "a%20b/c%23d%3F.go"},
      {"c:x.go", "c%3Ax.go"},  // not a scheme
      {"100%.go", "100%25.go"},
      {"\xC3\xA9t\xC3\xA9.go", "%C3%A9t%C3%A9.go"},
      {"a&b+c=d@e[f].go", "a%26b%2Bc%3Dd%40e%5Bf%5D.go"},
      {"-._~/x.go", "-._~/x.go"},
  };
  for (const auto& c : cases) EXPECT_EQ(relativeUriReference(c.path), c.uri) << c.path;
}

TEST(FileUri, AbsoluteFoldersOnEveryPlatform) {
  EXPECT_EQ(folderFileUri(std::string_view("/usr/share/go-1.19/src")),
            "file:///usr/share/go-1.19/src/");
  EXPECT_EQ(folderFileUri(std::string_view("/")), "file:///");
  EXPECT_EQ(folderFileUri(std::string_view("/tmp/a b/")), "file:///tmp/a%20b/");
  EXPECT_EQ(folderFileUri(std::string_view("C:/Users/me/src")), "file:///C:/Users/me/src/");
  EXPECT_EQ(folderFileUri(std::string_view("//server/share/src")), "file://server/share/src/");
}

TEST(FileUri, RelativeFoldersAreMadeAbsolute) {
  const std::string uri = folderFileUri(std::filesystem::path("."));
  EXPECT_TRUE(uri.starts_with("file:///") || uri.starts_with("file://")) << uri;
  EXPECT_TRUE(uri.ends_with("/")) << uri;
  EXPECT_EQ(uri.find("/./"), std::string::npos) << uri;
}

}  // namespace
}  // namespace varnel::scopes
