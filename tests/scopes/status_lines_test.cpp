// The progress line and the summary: counts agree with their nouns.
#include "scopes/status_lines.h"

#include <gtest/gtest.h>

namespace varnel::scopes {
namespace {

using namespace std::chrono_literals;

TEST(StatusLines, OneAndMany) {
  EXPECT_EQ(countOf(0, "file", "files"), "0 files");
  EXPECT_EQ(countOf(1, "file", "files"), "1 file");
  EXPECT_EQ(countOf(2, "scope", "scopes"), "2 scopes");
  EXPECT_EQ(skippedLinksNote(1), "1 link to a folder skipped (-L follows it)");
  EXPECT_EQ(skippedLinksNote(3), "3 links to folders skipped (-L follows them)");
}

TEST(StatusLines, Summaries) {
  Summary one;
  one.files = 1;
  one.scopes = 1;
  one.filesWithSyntaxErrors = 1;
  one.elapsed = 0.5s;
  EXPECT_EQ(summaryLine(one), "1 file, 1 scope, 1 file with syntax errors, 0.50 s\n");

  Summary many;
  many.files = 5564;
  many.scopes = 1234;
  many.maxLines = 1;
  many.findings = 3;
  many.unreadable = 2;
  many.folderLinksSkipped = 1;
  many.elapsed = 1.25s;
  EXPECT_EQ(summaryLine(many),
            "5564 files, 1234 scopes (3 longer than 1 line), 0 files with syntax errors, 2 not "
            "read, 1 link to a folder skipped (-L follows it), 1.25 s\n");
}

TEST(StatusLines, Progress) {
  EXPECT_EQ(progressLine(0, 1, 0, 1s), "\r0/1 file  0.0 MB/s\x1b[K");
  EXPECT_EQ(progressLine(1234, 5564, 45'200'000, 1s), "\r1234/5564 files  45.2 MB/s\x1b[K");
  EXPECT_EQ(clearProgressLine(), "\r\x1b[K");
}

}  // namespace
}  // namespace varnel::scopes
