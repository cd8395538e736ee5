// The folder's files the package checks read from disk (sibling_files.h) and the file URIs
// that name them (file_uris.h).
#include "lsp/sibling_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lsp/file_uris.h"
#include "temp_folder.h"

namespace varnel::lsp {
namespace {

namespace fs = std::filesystem;

// A folder of its own, removed at the end (temp_folder.h), for these tests.
class TempFolder : public testing::TempFolder {
 public:
  TempFolder() : testing::TempFolder("varnel-siblings-") {}
};

// What one call gave, flattened to strings so that a test compares the names, the texts and their
// order in a single expectation.
struct Read {
  std::vector<std::string> names;  // with each file's text after a colon
  std::vector<std::string> logged;
};

// Makes one filesOf call on the folder, with `open` as the one name treated as an open document,
// and checks on the way that each sibling's path is the folder, a slash and its name.
Read filesOf(SiblingFiles& siblings, const TempFolder& folder, Freshness freshness,
             uint64_t maxBytes = 1000, std::string_view open = "") {
  Read read;
  for (const SiblingFiles::Sibling& sibling : siblings.filesOf(
           folder.path(), freshness, maxBytes, [&](std::string_view name) { return name == open; },
           [&](const std::string& line) { read.logged.push_back(line); })) {
    EXPECT_EQ(sibling.path, folder.path(sibling.name));
    read.names.push_back(sibling.name + ":" + std::string(sibling.file->text()));
  }
  return read;
}

TEST(SiblingFiles, TheGoCommandsFilesAreReadAndTheRestSkippedWithOneLineEach) {
#ifdef _WIN32
  // Ends the test before a link is made; the code below still has to compile on Windows.
  GTEST_SKIP() << "symbolic links need a privilege on Windows (and wine has none): the POSIX "
                  "run covers them";
#endif
  TempFolder folder;
  folder.write("a.go", "package a");
  folder.write("b_test.go", "package a_test");
  folder.write("_ignored.go", "package a");
  folder.write(".hidden.go", "package a");
  folder.write("notes.txt", "package a");
  // One byte over the limit of 1000 that the helper passes by default.
  folder.write("big.go", std::string(1001, ' '));
  // A folder with a .go name is left out without a log line.
  fs::create_directory(folder.path("folder.go"));
  // This link leads to a regular file and is read under the link's own name; the next one leads
  // nowhere and is logged.
  fs::create_symlink(folder.path("a.go"), folder.path("linked.go"));
  fs::create_symlink(folder.path("nothing.go"), folder.path("broken.go"));
  SiblingFiles siblings;
  const Read read = filesOf(siblings, folder, Freshness::CheckedOnDisk);
  EXPECT_EQ(read.names,
            (std::vector<std::string>{"a.go:package a", "b_test.go:package a_test",
                                      "linked.go:package a"}));
  // Just big.go and broken.go are logged; the underscore, dot, .txt and folder entries leave no
  // line. ASSERT ends the test here on a wrong count, before the indexing below could run past the
  // end.
  ASSERT_EQ(read.logged.size(), 2u);
  // A find result of 0 means that the line starts with this text; whatever follows it is left
  // open.
  EXPECT_EQ(read.logged[0].find("varnel-go-lsp: skipped " + folder.path("big.go") +
                                " of the package's files: larger than 1000 bytes (1001)"),
            0u)
      << read.logged[0];
  EXPECT_EQ(read.logged[1].find("varnel-go-lsp: skipped " + folder.path("broken.go")), 0u)
      << read.logged[1];
  // Read again: the files that could not be read are not reported again.
  EXPECT_TRUE(filesOf(siblings, folder, Freshness::CheckedOnDisk).logged.empty());
  // An open document's file is left out.
  EXPECT_EQ(filesOf(siblings, folder, Freshness::CheckedOnDisk, 1000, "a.go").names,
            (std::vector<std::string>{"b_test.go:package a_test", "linked.go:package a"}));
}

// One SiblingFiles serves the whole test, so each step builds on what the earlier calls have read
// and been told.
TEST(SiblingFiles, ChangesAreReadAsTheWatcherSaysOrAsTheDiskShows) {
  TempFolder folder;
  folder.write("a.go", "package a");
  SiblingFiles siblings;
  EXPECT_EQ(filesOf(siblings, folder, Freshness::AsNotified).names,
            std::vector<std::string>{"a.go:package a"});
  folder.write("a.go", "package a // changed");
  folder.write("b.go", "package a");
  // Without news from the watcher, what was read stands.
  EXPECT_EQ(filesOf(siblings, folder, Freshness::AsNotified).names,
            std::vector<std::string>{"a.go:package a"});
  siblings.changed(folder.path("a.go"), FileChange::Changed);
  // b.go is on disk by now too, but news about a.go brings in a.go's new text alone.
  EXPECT_EQ(filesOf(siblings, folder, Freshness::AsNotified).names,
            std::vector<std::string>{"a.go:package a // changed"});
  siblings.changed(folder.path("b.go"), FileChange::Created);
  EXPECT_EQ(filesOf(siblings, folder, Freshness::AsNotified).names,
            (std::vector<std::string>{"a.go:package a // changed", "b.go:package a"}));
  fs::remove(folder.path("b.go"));
  siblings.changed(folder.path("b.go"), FileChange::Deleted);
  EXPECT_EQ(filesOf(siblings, folder, Freshness::AsNotified).names,
            std::vector<std::string>{"a.go:package a // changed"});
  // Compared with the disk: a new size is a change.
  folder.write("a.go", "package a // changed again");
  // No changed() call comes first: the comparison itself finds the text grown from 20 to 26 bytes.
  // The length has to differ, since two writes close together may carry the same file time.
  EXPECT_EQ(filesOf(siblings, folder, Freshness::CheckedOnDisk).names,
            std::vector<std::string>{"a.go:package a // changed again"});
}

TEST(FileUris, PathsAndUrisBothWays) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> path;
  };
  // The host may be absent or localhost, and the scheme's case does not matter. A query or
  // fragment is dropped. Another host, another scheme, a missing "//", an escaped NUL and a
  // cut-off escape each give no path.
  for (const Case& c : std::vector<Case>{
           {"file:///home/a%20b/x.go", "/home/a b/x.go"},
           {"file://localhost/x.go", "/x.go"},
           {"FILE:///x.go", "/x.go"},
           {"file:///x.go?query#fragment", "/x.go"},
           {"file://host/x.go", std::nullopt},
           {"file:x.go", std::nullopt},
           {"untitled:Untitled-1", std::nullopt},
           {"file:///a%00b.go", std::nullopt},
           {"file:///a%2", std::nullopt},
       }) {
    EXPECT_EQ(pathOfFileUri(c.uri), c.path) << c.uri;
  }
  // Escapes work on UTF-8 bytes, in upper-case hex: the two bytes of é become %C3%A9, while the
  // slash and "-_~." stay as they are.
  EXPECT_EQ(fileUriOf("/home/a b/\xc3\xa9-1_~.go"), "file:///home/a%20b/%C3%A9-1_~.go");
  // Unescaped, the "#" would start a fragment and cut the path to "/a", and "%d." would be a
  // malformed escape.
  EXPECT_EQ(pathOfFileUri(fileUriOf("/a#b/c%d.go")), "/a#b/c%d.go");
  EXPECT_EQ(folderOf("/a/b.go"), "/a");
  // A file at the root keeps the slash as its folder, where cutting at the last slash would leave
  // nothing.
  EXPECT_EQ(folderOf("/b.go"), "/");
  EXPECT_EQ(nameOf("/a/b.go"), "b.go");
}

}  // namespace
}  // namespace varnel::lsp
