// The built varnel-go-scopes over small trees made here: what it walks, what it prints, in
// which order, and how it fails. Its --json scopes are checked against the built daemon's
// answers for the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "scope_json/scope_json.h"
#include "scopes_process.h"

namespace varnel::scopes::testing {
namespace {
namespace fs = std::filesystem;

// One lock scope: Lock on line 4, Unlock on line 4 + extraLines.
std::string lockedFunction(int extraLines = 1) {
  if (extraLines == 0) return "package p\n\nfunc f() {\n\tmu.Lock(); mu.Unlock()\n}\n";
  std::string text = "package p\n\nfunc f() {\n\tmu.Lock()\n";
  for (int i = 1; i < extraLines; ++i) text += "\tx++\n";
  return text + "\tmu.Unlock()\n}\n";
}

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "varnel-scopes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  Ran run(const std::vector<std::string>& arguments) { return runScopes(arguments, root_); }

  fs::path root_;
};

TEST_F(Tree, SkipRulesOfTheGoCommandAndAll) {
  for (const char* path : {"a.go", "sub/b.go", "testdata/c.go", "sub/vendor/d.go", ".git/e.go",
                           "_build/f.go", "_g.go", ".h.go", "notes.txt", "x.go/i.go"}) {
    write(path, lockedFunction());
  }
  const Ran walked = run({});
  EXPECT_EQ(walked.out,
            "a.go:4-5: mu Lock\n"
            "sub/b.go:4-5: mu Lock\n"
            "x.go/i.go:4-5: mu Lock\n");
  EXPECT_EQ(walked.err, "");
  EXPECT_EQ(walked.status, 0);

  const Ran all = run({"--all", "."});
  EXPECT_EQ(all.out,
            "./.git/e.go:4-5: mu Lock\n"
            "./.h.go:4-5: mu Lock\n"
            "./_build/f.go:4-5: mu Lock\n"
            "./_g.go:4-5: mu Lock\n"
            "./a.go:4-5: mu Lock\n"
            "./sub/b.go:4-5: mu Lock\n"
            "./sub/vendor/d.go:4-5: mu Lock\n"
            "./testdata/c.go:4-5: mu Lock\n"
            "./x.go/i.go:4-5: mu Lock\n");
  EXPECT_EQ(all.status, 0);

  // A PATH named explicitly is always used, whatever its name; a trailing '/' is not doubled.
  const Ran named = run({"testdata/", "_g.go", "notes.txt", "sub"});
  EXPECT_EQ(named.out,
            "_g.go:4-5: mu Lock\n"
            "notes.txt:4-5: mu Lock\n"
            "sub/b.go:4-5: mu Lock\n"
            "testdata/c.go:4-5: mu Lock\n");
  EXPECT_EQ(named.status, 0);
}

TEST_F(Tree, SortedByPathBytesThenStartLine) {
  // processFile lists a function's scopes by receiver (a before b); printed by start line.
  write("a.go",
        "package p\n\nfunc f() {\n\tb.Lock()\n\ta.RLock()\n\ta.RUnlock()\n\tb.Unlock()\n}\n"
        "\nfunc g() {\n\tc.Lock()\n\tdefer c.Unlock()\n}\n");
  for (const char* path : {"B.go", "a/b.go", "a_b.go", "ab.go"}) write(path, lockedFunction());
  const Ran ran = run({});
  EXPECT_EQ(ran.out,
            "B.go:4-5: mu Lock\n"
            "a.go:4-7: b Lock\n"
            "a.go:5-6: a RLock\n"
            "a.go:11-12: c Lock (deferred)\n"
            "a/b.go:4-5: mu Lock\n"
            "a_b.go:4-5: mu Lock\n"
            "ab.go:4-5: mu Lock\n");
  EXPECT_EQ(ran.status, 0);
}

TEST_F(Tree, MinLinesKeepsLongScopes) {
  write("one.go", lockedFunction(0));   // 4-4
  write("two.go", lockedFunction(1));   // 4-5
  write("five.go", lockedFunction(4));  // 4-8
  // A line directive can put the release on an earlier line: such a scope spans no line.
  write("back.go", "package p\n\nfunc f() {\n\tmu.Lock()\n//line x.go:1\n\tmu.Unlock()\n}\n");
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"--min-lines", "0"},
       "back.go:4-1: mu Lock\nfive.go:4-8: mu Lock\none.go:4-4: mu Lock\ntwo.go:4-5: mu Lock\n"},
      {{"--min-lines", "1"}, "five.go:4-8: mu Lock\none.go:4-4: mu Lock\ntwo.go:4-5: mu Lock\n"},
      {{"--min-lines=2"}, "five.go:4-8: mu Lock\ntwo.go:4-5: mu Lock\n"},
      {{"--min-lines", "5"}, "five.go:4-8: mu Lock\n"},
      {{"--min-lines", "6"}, ""},
      {{"--json", "--min-lines", "5"},
       R"({"file":"five.go","scopes":[{"startLine":4,"endLine":8,"varName":"mu","lockType":"Lock","isDefer":false}]})"
       "\n"},
  };
  for (const auto& c : cases) {
    const Ran ran = run(c.arguments);
    EXPECT_EQ(ran.out, c.out) << c.arguments[0];
    EXPECT_EQ(ran.status, 0);
  }
}

// Every .go file below `folder` that the go command's ./... pattern takes, sorted byte-wise.
std::vector<std::string> goFilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    const bool folderSkipped = name == "testdata" || name == "vendor";
    if (name.starts_with('.') || name.starts_with('_') || (it->is_directory() && folderSkipped)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && name.ends_with(".go")) {
      files.push_back(fs::relative(it->path(), folder.parent_path()).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The "scopes" value of the daemon's answer for one file: the JSON array, or null.
std::string daemonScopes(const std::string& file, const std::string& text) {
  std::string request = "{\"id\":\"1\",\"file\":";
  scope_json::appendJsonString(request, file);
  request += ",\"content\":";
  scope_json::appendJsonString(request, text);
  request += "}\n";
  const service::testing::Finished answer = service::testing::runDaemon(request);
  const size_t from = answer.out.find(",\"scopes\":");
  EXPECT_NE(from, std::string::npos) << answer.out;
  EXPECT_TRUE(answer.out.ends_with("}\n")) << answer.out;
  return answer.out.substr(from + 10, answer.out.size() - 2 - (from + 10));
}

TEST(Corpus, JsonScopesAreTheDaemonsAnswers) {
  // Real code with many locks; one folder at a time, named from its parent.
  const fs::path parent = fs::path(VARNEL_GO_CORPUS) / "net";
  const std::string folder = "http";
  std::string expected;
  for (const std::string& file : goFilesBelow(parent / folder)) {
    const std::string scopes = daemonScopes(file, readAll(parent / file));
    if (scopes != "null") expected += "{\"file\":\"" + file + "\",\"scopes\":" + scopes + "}\n";
  }
  ASSERT_NE(expected.find("\"lockType\":\"RLock\""), std::string::npos);
  const Ran ran = runScopes({"--json", folder}, parent.string());
  EXPECT_EQ(ran.out, expected);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.status, 0);
}

TEST_F(Tree, JsonEscapesTheFileNameAsTheDaemonDoes) {
  // Characters that Windows allows in a file name: '&' is escaped, UTF-8 stays as it is.
  const std::string name = "a&b \xC3\xA9.go";
  write(name, lockedFunction());
  const Ran ran = run({"--json"});
  EXPECT_EQ(ran.out, "{\"file\":\"a\\u0026b \xC3\xA9.go\",\"scopes\":" +
                         daemonScopes(name, lockedFunction()) + "}\n");
}

TEST(Corpus, OutputDoesNotDependOnTheNumberOfJobs) {
  const std::string corpus = VARNEL_GO_CORPUS;
  for (const char* format : {"--min-lines=0", "--json"}) {
    const Ran one = runScopes({format, "--jobs", "1", "net", "sync"}, corpus);
    const Ran two = runScopes({format, "--jobs", "2", "net", "sync"}, corpus);
    const Ran many = runScopes({format, "-j", "7", "net", "sync"}, corpus);
    EXPECT_GT(one.out.size(), 10'000u);
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(one.out == two.out && one.out == many.out) << format;
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(many.status, 0);
  }
}

// The tool under test is the Windows build run by wine, which lists no dangling links.
bool testingUnderWine() {
  const char* command = std::getenv("VARNEL_SCOPES");
  return command != nullptr && std::string_view(command).find("wine") != std::string_view::npos;
}

TEST_F(Tree, UnreadableFilesAreReportedAndTheRestAnalysed) {
  // We run as root, who reads any file whatever its mode. Nobody can analyse a file longer
  // than the parser can index (made sparse here, so it takes no disk space), nor read a
  // dangling link named like a Go file.
  write("a.go", lockedFunction());
  write("z.go", lockedFunction());
  { std::ofstream(root_ / "huge.go") << "package p\n"; }
  fs::resize_file(root_ / "huge.go", (uintmax_t{1} << 32) + 1);
  std::string expectedErr =
      "varnel-go-scopes: huge.go: file too large to analyse (4294967297 bytes; at most "
      "4294967295)\n";
  if (!testingUnderWine()) {
    fs::create_symlink("gone.go", root_ / "broken.go");
    expectedErr = "varnel-go-scopes: broken.go: No such file or directory\n" + expectedErr;
  }

  const Ran ran = run({"--jobs", "2"});
  EXPECT_EQ(ran.out, "a.go:4-5: mu Lock\nz.go:4-5: mu Lock\n");
  EXPECT_EQ(ran.err, expectedErr);
  EXPECT_EQ(ran.status, 1);
}

TEST_F(Tree, UnreadableFilesAmongManyKeepTheirPlaceForAnyNumberOfJobs) {
  // More files than are read ahead at once, so some are read by the reading thread and some
  // by the workers; the unreadable ones sit in the middle of the run.
  std::string expectedOut;
  std::string expectedErr;
  for (int i = 0; i < 40; ++i) {
    const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".go";
    if (i == 13) {
      { std::ofstream(root_ / name) << "package p\n"; }
      fs::resize_file(root_ / name, (uintmax_t{1} << 32) + 1);
      expectedErr += "varnel-go-scopes: " + name +
                     ": file too large to analyse (4294967297 bytes; at most 4294967295)\n";
    } else if (i == 21 && !testingUnderWine()) {
      fs::create_symlink("gone.go", root_ / name);
      expectedErr += "varnel-go-scopes: " + name + ": No such file or directory\n";
    } else if (i == 22 && !testingUnderWine()) {
      ASSERT_EQ(::mkfifo((root_ / name).c_str(), 0600), 0);
      expectedErr += "varnel-go-scopes: " + name + ": not a regular file\n";
    } else {
      write(name, lockedFunction(i % 7));
      expectedOut += name + ":4-" + std::to_string(4 + i % 7) + ": mu Lock\n";
    }
  }
  for (const char* jobs : {"1", "2", "7"}) {
    const Ran ran = run({"--jobs", jobs});
    EXPECT_EQ(ran.out, expectedOut) << jobs;
    EXPECT_EQ(ran.err, expectedErr) << jobs;
    EXPECT_EQ(ran.status, 1) << jobs;
  }
}

TEST_F(Tree, MissingPathIsReportedAndTheOthersAnalysed) {
  write("a.go", lockedFunction());
  const Ran ran = run({"missing", "a.go"});
  EXPECT_EQ(ran.out, "a.go:4-5: mu Lock\n");
  EXPECT_TRUE(ran.err.starts_with("varnel-go-scopes: missing: ")) << ran.err;
  EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
  EXPECT_EQ(ran.status, 1);
}

TEST_F(Tree, LinksToFoldersAreNotFollowed) {
  write("loop/a.go", lockedFunction());
  fs::create_directory_symlink("..", root_ / "loop" / "up");
  fs::create_directory_symlink(".", root_ / "loop" / "self");
  fs::create_symlink("a.go", root_ / "loop" / "same.go");  // a link to a file is a file
  const Ran ran = run({"loop"});
  EXPECT_EQ(ran.out, "loop/a.go:4-5: mu Lock\nloop/same.go:4-5: mu Lock\n");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.status, 0);
  // Named explicitly, a link to a folder is walked.
  const Ran named = run({"loop/up/loop/a.go", "loop/self"});
  EXPECT_EQ(named.out,
            "loop/self/a.go:4-5: mu Lock\nloop/self/same.go:4-5: mu Lock\n"
            "loop/up/loop/a.go:4-5: mu Lock\n");
  EXPECT_EQ(named.status, 0);
}

TEST_F(Tree, UsageErrorsHelpAndVersion) {
  const std::vector<std::string> wrong[] = {
      {"--jobs", "0"},       {"--jobs", "x"}, {"--jobs"},       {"-j", "1025"},
      {"--min-lines", "-1"}, {"--min-lines"}, {"--frobnicate"}, {"--json=yes"},
  };
  for (const auto& arguments : wrong) {
    const Ran ran = run(arguments);
    EXPECT_EQ(ran.status, 2) << arguments[0];
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.starts_with("varnel-go-scopes: ")) << ran.err;
    EXPECT_NE(ran.err.find("\n\nusage: varnel-go-scopes [options] [PATH...]\n"), std::string::npos)
        << ran.err;
  }
  const Ran help = run({"--help"});
  EXPECT_TRUE(help.out.starts_with("usage: varnel-go-scopes [options] [PATH...]\n"));
  EXPECT_EQ(help.status, 0);
  const Ran version = run({"--version"});
  EXPECT_EQ(version.out, "varnel-go-scopes " VARNEL_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

}  // namespace
}  // namespace varnel::scopes::testing
