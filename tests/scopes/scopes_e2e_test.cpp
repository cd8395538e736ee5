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
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "scope_json/scope_json.h"
#include "scopes_process.h"

namespace varnel::scopes::testing {
namespace {
namespace fs = std::filesystem;

std::string daemonScopes(const std::string& file, const std::string& text);

// One lock scope: Lock on line 4, Unlock on line 4 + extraLines.
std::string lockedFunction(int extraLines = 1) {
  if (extraLines == 0) return "package p\n\nfunc f() {\n\tmu.Lock(); mu.Unlock()\n}\n";
  std::string text = "package p\n\nfunc f() {\n\tmu.Lock()\n";
  for (int i = 1; i < extraLines; ++i) text += "\tx++\n";
  return text + "\tmu.Unlock()\n}\n";
}

// The text line of a scope of `mu` (Lock) from `start` to `end`.
std::string scopeLine(const std::string& path, int start, int end) {
  const std::string held = start == end ? "held on this line only"
                                        : "held through line " + std::to_string(end) + " (" +
                                              std::to_string(end - start + 1) + " lines)";
  return path + ":" + std::to_string(start) + ": mu Lock " + held + "\n";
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
  Ran run(const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment = {}, Terminals terminals = Terminals::None) {
    return runScopes(arguments, root_.string(), environment, terminals);
  }

  fs::path root_;
};

TEST_F(Tree, SkipRulesOfTheGoCommandAndAll) {
  for (const char* path : {"a.go", "sub/b.go", "testdata/c.go", "sub/vendor/d.go", ".git/e.go",
                           "_build/f.go", "_g.go", ".h.go", "notes.txt", "x.go/i.go"}) {
    write(path, lockedFunction());
  }
  const Ran walked = run({});
  EXPECT_EQ(walked.out,
            scopeLine("a.go", 4, 5) + scopeLine("sub/b.go", 4, 5) + scopeLine("x.go/i.go", 4, 5));
  EXPECT_EQ(walked.err, "");
  EXPECT_EQ(walked.status, 0);

  const Ran all = run({"--all", "."});
  std::string expectedAll;
  for (const char* path : {"./.git/e.go", "./.h.go", "./_build/f.go", "./_g.go", "./a.go",
                           "./sub/b.go", "./sub/vendor/d.go", "./testdata/c.go", "./x.go/i.go"}) {
    expectedAll += scopeLine(path, 4, 5);
  }
  EXPECT_EQ(all.out, expectedAll);
  EXPECT_EQ(all.status, 0);

  // A PATH named explicitly is always used, whatever its name; a trailing '/' is not doubled.
  const Ran named = run({"testdata/", "_g.go", "notes.txt", "sub"});
  EXPECT_EQ(named.out, scopeLine("_g.go", 4, 5) + scopeLine("notes.txt", 4, 5) +
                           scopeLine("sub/b.go", 4, 5) + scopeLine("testdata/c.go", 4, 5));
  EXPECT_EQ(named.status, 0);
}

TEST_F(Tree, SortedByPathBytesThenStartLine) {
  // processFile lists a function's scopes by receiver (a before b); printed by start line.
  write("a.go",
        "package p\n\nfunc f() {\n\tb.Lock()\n\ta.RLock()\n\ta.RUnlock()\n\tb.Unlock()\n}\n"
        "\nfunc g() {\n\tc.Lock()\n\tdefer c.Unlock()\n}\n");
  for (const char* path : {"B.go", "a/b.go", "a_b.go", "ab.go"}) write(path, lockedFunction());
  const Ran ran = run({});
  EXPECT_EQ(ran.out, scopeLine("B.go", 4, 5) +
                         "a.go:4: b Lock held through line 7 (4 lines)\n"
                         "a.go:5: a RLock held through line 6 (2 lines)\n"
                         "a.go:11: c Lock held through line 12 (2 lines), released by a deferred "
                         "call\n" +
                         scopeLine("a/b.go", 4, 5) + scopeLine("a_b.go", 4, 5) +
                         scopeLine("ab.go", 4, 5));
  EXPECT_EQ(ran.status, 0);
}

TEST_F(Tree, MinLinesFiltersMaxLinesFindsAndSetsTheExitStatus) {
  write("one.go", lockedFunction(0));   // 4-4
  write("two.go", lockedFunction(1));   // 4-5
  write("five.go", lockedFunction(4));  // 4-8
  const std::string one = scopeLine("one.go", 4, 4);
  const std::string two = scopeLine("two.go", 4, 5);
  const std::string five = scopeLine("five.go", 4, 8);
  const std::string fiveJson =
      R"({"file":"five.go","scopes":[{"startLine":4,"endLine":8,"varName":"mu","lockType":"Lock","isDefer":false}]})"
      "\n";
  const struct {
    std::vector<std::string> arguments;
    std::string out;
    int status;
  } cases[] = {
      {{"--min-lines", "0"}, five + one + two, 0},
      {{"--min-lines", "1"}, five + one + two, 0},
      {{"--min-lines=2"}, five + two, 0},
      {{"--min-lines", "5"}, five, 0},
      {{"--min-lines", "6"}, "", 0},
      {{"--json", "--min-lines", "5"}, fiveJson, 0},
      // --max-lines lists only the scopes longer than N lines, and finding one is status 1.
      {{"--max-lines", "5"}, "", 0},
      {{"--max-lines", "4"}, five, 1},
      {{"--max-lines=1"}, five + two, 1},
      {{"--max-lines", "0"}, five + one + two, 1},
      {{"--max-lines", "1", "--min-lines", "3"}, five, 1},
      {{"--max-lines", "4", "--json"}, fiveJson, 1},
  };
  for (const auto& c : cases) {
    const Ran ran = run(c.arguments);
    EXPECT_EQ(ran.out, c.out) << c.arguments[0] << " " << c.arguments.back();
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.status, c.status) << c.arguments[0] << " " << c.arguments.back();
  }
}

// Text follows the paths (an early return releasing the lock leaves it held on the path that
// goes on), --json keeps the daemon's pairing, and --leaks lists the lock a function releases
// on one path but returns holding on another, with exit status 1.
TEST_F(Tree, TextFollowsThePathsLeaksAreFindings) {
  const std::string text =
      "package p\n\nfunc f(bad bool) {\n\tmu.Lock()\n\tif bad {\n\t\tmu.Unlock()\n"
      "\t\treturn\n\t}\n\twork()\n\tmu.Unlock()\n}\n"  // f: lines 3-11
      "\nfunc g(bad bool) {\n\tmu.Lock()\n\tif bad {\n\t\treturn\n\t}\n\tmu.Unlock()\n}\n";
  write("e.go", text);
  const Ran scopes = run({});
  EXPECT_EQ(scopes.out, scopeLine("e.go", 4, 10) + scopeLine("e.go", 14, 18));
  EXPECT_EQ(scopes.status, 0);
  EXPECT_EQ(run({"--json"}).out,
            "{\"file\":\"e.go\",\"scopes\":" + daemonScopes("e.go", text) + "}\n");
  const Ran leaks = run({"--leaks"});
  EXPECT_EQ(leaks.out,
            "e.go:14: mu Lock is still held when the function returns at line 16 (released at "
            "line 18 on another path)\n");
  EXPECT_EQ(leaks.status, 1);
  const nlohmann::json log = nlohmann::json::parse(run({"--leaks", "--format", "sarif"}).out);
  const nlohmann::json& results = log["runs"][0]["results"];
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["ruleId"], "lock-leak");
  EXPECT_EQ(results[0]["level"], "warning");
  write("e.go", lockedFunction());
  EXPECT_EQ(run({"--leaks"}).status, 0);
  EXPECT_EQ(run({"--leaks", "--json"}).status, 2);
}

// --check reads each folder's package whole: a call into another file that takes the held lock
// again is a finding there, with the callee's line as a SARIF related location; an external
// test package is a package of its own; a PATH naming one file reports that file only, its
// folder's other files read as context; the exit status is 1 with a finding.
TEST_F(Tree, CheckReadsEachPackageWhole) {
  write("srv/server.go",
        "package srv\n\nimport \"sync\"\n\ntype Server struct {\n\tmu sync.Mutex\n\tn  int\n}\n\n"
        "func (s *Server) Close() {\n\ts.mu.Lock()\n\tdefer s.mu.Unlock()\n\ts.flush()\n}\n");
  write("srv/flush.go",
        "package srv\n\nfunc (s *Server) flush() {\n\ts.mu.Lock()\n\ts.n = 0\n\ts.mu.Unlock()\n}\n");
  // The same names in an external test package: a package of its own, without flush's lock.
  write("srv/server_x_test.go",
        "package srv_test\n\nimport \"sync\"\n\ntype Server struct{ mu sync.Mutex }\n\n"
        "func (s *Server) flush() {}\n\nfunc (s *Server) Close() {\n\ts.mu.Lock()\n"
        "\tdefer s.mu.Unlock()\n\ts.flush()\n}\n");
  const std::string finding =
      "srv/server.go:13: s.mu is held here (taken at line 11) and s.flush locks it again "
      "(flush.go:4): this deadlocks (reentrant-call)\n";
  const Ran checked = run({"--check"});
  EXPECT_EQ(checked.out, finding);
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(run({"--check=lock-order,leak"}).status, 0);
  EXPECT_EQ(run({"--check=no-such-kind"}).status, 2);
  EXPECT_EQ(run({"--check", "--json"}).status, 2);

  const Ran oneFile = run({"--check", "srv/server.go"});
  EXPECT_EQ(oneFile.out, finding);
  EXPECT_EQ(run({"--check", "srv/flush.go"}).out, "");

  const nlohmann::json log = nlohmann::json::parse(run({"--check", "--format", "sarif"}).out);
  const nlohmann::json& run0 = log["runs"][0];
  ASSERT_EQ(run0["tool"]["driver"]["rules"].size(), 7u);
  ASSERT_EQ(run0["results"].size(), 1u);
  const nlohmann::json& result = run0["results"][0];
  EXPECT_EQ(result["ruleId"], "reentrant-call");
  EXPECT_EQ(run0["tool"]["driver"]["rules"][result["ruleIndex"].get<size_t>()]["id"],
            "reentrant-call");
  EXPECT_EQ(result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
            "srv/server.go");
  const nlohmann::json& related = result["relatedLocations"];
  ASSERT_EQ(related.size(), 2u);
  EXPECT_EQ(related[0]["physicalLocation"]["artifactLocation"]["uri"], "srv/flush.go");
  EXPECT_EQ(related[0]["physicalLocation"]["region"]["startLine"], 4);
  EXPECT_EQ(related[1]["physicalLocation"]["region"]["startLine"], 11);
}

// Line directives renumber the daemon's answer (--json); text and SARIF give the lines an
// editor shows, whatever the directives say.
TEST_F(Tree, TextAndSarifInTheFilesOwnLinesJsonAsTheDaemon) {
  const std::string text =
      "package p\n\nfunc f() {\n\tmu.Lock()\n//line x.go:100\n\tmu.Unlock()\n}\n"
      "//line y.go:1\nfunc g() {\n\tmu.Lock()\n\tx()\n\tmu.Unlock()\n}\n";
  write("d.go", text);
  EXPECT_EQ(run({}).out, scopeLine("d.go", 4, 6) + scopeLine("d.go", 10, 12));
  EXPECT_EQ(run({"--json"}).out,
            "{\"file\":\"d.go\",\"scopes\":" + daemonScopes("d.go", text) + "}\n");
  const nlohmann::json log = nlohmann::json::parse(run({"--format", "sarif"}).out);
  const nlohmann::json& results = log["runs"][0]["results"];
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["locations"][0]["physicalLocation"]["region"],
            nlohmann::json::parse(R"({"startLine":4,"endLine":6})"));
  EXPECT_EQ(results[1]["locations"][0]["physicalLocation"]["region"],
            nlohmann::json::parse(R"({"startLine":10,"endLine":12})"));
}

TEST_F(Tree, AFileOfManyScopesComesOutWholeInEveryFormat) {
  // Far more than one piece of output (64 KiB) from one file, in each format.
  constexpr int kFunctions = 3000;
  std::string text = "package p\n";
  std::string expected;
  for (int i = 0; i < kFunctions; ++i) {
    text += "func f" + std::to_string(i) + "() {\n\tmu.Lock()\n\tx++\n\tmu.Unlock()\n}\n";
    expected += scopeLine("d.go", 3 + 5 * i, 5 + 5 * i);
  }
  write("d.go", text);
  EXPECT_EQ(run({}).out, expected);
  EXPECT_EQ(run({"--json"}).out,
            "{\"file\":\"d.go\",\"scopes\":" + daemonScopes("d.go", text) + "}\n");
  const nlohmann::json log = nlohmann::json::parse(run({"--format", "sarif"}).out);
  const nlohmann::json& results = log["runs"][0]["results"];
  ASSERT_EQ(results.size(), size_t{kFunctions});
  EXPECT_EQ(results.back()["locations"][0]["physicalLocation"]["region"]["startLine"],
            3 + 5 * (kFunctions - 1));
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
  for (const char* format : {"--min-lines=0", "--json", "--format=sarif"}) {
    const Ran one = runScopes({format, "--jobs", "1", "net", "sync"}, corpus);
    const Ran two = runScopes({format, "--jobs", "2", "net", "sync"}, corpus);
    const Ran four = runScopes({format, "-j4", "net", "sync"}, corpus);
    const Ran many = runScopes({format, "-j", "7", "net", "sync"}, corpus);
    EXPECT_GT(one.out.size(), 10'000u);
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(one.out == two.out && one.out == four.out && one.out == many.out) << format;
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(four.status, 0);
    EXPECT_EQ(many.status, 0);
  }
}

TEST_F(Tree, UnreadableFilesAreReportedAndTheRestAnalyzed) {
  // We run as root, who reads any file whatever its mode. Nobody can analyze a file longer
  // than the parser can index (made sparse here, so it takes no disk space), nor read a
  // dangling link named like a Go file.
  write("a.go", lockedFunction());
  write("z.go", lockedFunction());
  { std::ofstream(root_ / "huge.go") << "package p\n"; }
  fs::resize_file(root_ / "huge.go", (uintmax_t{1} << 32) + 1);
  std::string expectedErr =
      "varnel-go-scopes: huge.go: file too large to analyze (4294967297 bytes; at most "
      "4294967295)\n";
  if (!testingUnderWine()) {
    fs::create_symlink("gone.go", root_ / "broken.go");
    expectedErr = "varnel-go-scopes: broken.go: No such file or directory\n" + expectedErr;
  }

  const Ran ran = run({"--jobs", "2"});
  EXPECT_EQ(ran.out, scopeLine("a.go", 4, 5) + scopeLine("z.go", 4, 5));
  EXPECT_EQ(ran.err, expectedErr);
  EXPECT_EQ(ran.status, 2);
  // A file not read is status 2 even when --max-lines found a longer scope.
  EXPECT_EQ(run({"--max-lines", "1"}).status, 2);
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
                     ": file too large to analyze (4294967297 bytes; at most 4294967295)\n";
    } else if (i == 21 && !testingUnderWine()) {
      fs::create_symlink("gone.go", root_ / name);
      expectedErr += "varnel-go-scopes: " + name + ": No such file or directory\n";
    } else if (i == 22 && !testingUnderWine()) {
      ASSERT_EQ(::mkfifo((root_ / name).c_str(), 0600), 0);
      expectedErr += "varnel-go-scopes: " + name + ": not a regular file\n";
    } else {
      write(name, lockedFunction(i % 7));
      expectedOut += scopeLine(name, 4, 4 + i % 7);
    }
  }
  for (const char* jobs : {"1", "2", "7"}) {
    const Ran ran = run({"--jobs", jobs});
    EXPECT_EQ(ran.out, expectedOut) << jobs;
    EXPECT_EQ(ran.err, expectedErr) << jobs;
    EXPECT_EQ(ran.status, 2) << jobs;
  }
}

TEST_F(Tree, MissingPathIsReportedAndTheOthersAnalyzed) {
  write("a.go", lockedFunction());
  const Ran ran = run({"missing", "a.go"});
  EXPECT_EQ(ran.out, scopeLine("a.go", 4, 5));
  EXPECT_TRUE(ran.err.starts_with("varnel-go-scopes: missing: ")) << ran.err;
  EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
  EXPECT_EQ(ran.status, 2);
}

TEST_F(Tree, LinksToFoldersAreSkippedOrFollowedOnceWithoutLooping) {
  write("loop/a.go", lockedFunction());
  write("elsewhere/b.go", lockedFunction());
  fs::create_directory_symlink("..", root_ / "loop" / "up");   // a cycle through the parent
  fs::create_directory_symlink(".", root_ / "loop" / "self");  // a cycle of one folder
  fs::create_directory_symlink("../elsewhere", root_ / "loop" / "ext");
  fs::create_directory_symlink("../elsewhere", root_ / "loop" / "ext2");  // the same again
  fs::create_symlink("a.go", root_ / "loop" / "same.go");  // a link to a file is a file
  const std::string inTree = scopeLine("loop/a.go", 4, 5) + scopeLine("loop/same.go", 4, 5);
  const Ran skipped = run({"loop"});
  EXPECT_EQ(skipped.out, inTree);
  EXPECT_EQ(skipped.err, "");
  EXPECT_EQ(skipped.status, 0);
  // Followed, each folder is walked once, by the first name that reaches it.
  for (const char* follow : {"-L", "--follow"}) {
    const Ran followed = run({follow, "loop"});
    EXPECT_EQ(followed.out, scopeLine("loop/a.go", 4, 5) + scopeLine("loop/ext/b.go", 4, 5) +
                                scopeLine("loop/same.go", 4, 5));
    EXPECT_EQ(followed.err, "");
    EXPECT_EQ(followed.status, 0);
  }
  // Named explicitly, a link to a folder is walked.
  const Ran named = run({"loop/up/loop/a.go", "loop/self"});
  EXPECT_EQ(named.out, scopeLine("loop/self/a.go", 4, 5) + scopeLine("loop/self/same.go", 4, 5) +
                           scopeLine("loop/up/loop/a.go", 4, 5));
  EXPECT_EQ(named.status, 0);
}

// As in Debian's Go installation, whose src is a link: a run that finds nothing says why.
TEST_F(Tree, NothingFoundBehindALinkSaysHowToFollowIt) {
  write("real/src/a.go", lockedFunction());
  fs::create_directories(root_ / "go");
  fs::create_directory_symlink("../real/src", root_ / "go" / "src");
  const Ran ran = run({"go"});
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err,
            "varnel-go-scopes: no Go files found; 1 link to a folder skipped (-L follows it)\n");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(run({"-L", "go"}).out, scopeLine("go/src/a.go", 4, 5));
}

TEST_F(Tree, UsageErrorsHelpAndVersion) {
  const std::vector<std::string> wrong[] = {
      {"--jobs", "0"},
      {"--jobs", "x"},
      {"--jobs"},
      {"-j", "1025"},
      {"--min-lines", "-1"},
      {"--min-lines"},
      {"--frobnicate"},
      {"--json=yes"},
      {"--max-lines", "x"},
      {"--format=xml"},
      {"--color=sometimes"},
      {"-L=1"},
      {"--syntax-errors", "--json"},
  };
  for (const auto& arguments : wrong) {
    const Ran ran = run(arguments);
    EXPECT_EQ(ran.status, 2) << arguments[0];
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.starts_with("varnel-go-scopes: ")) << ran.err;
    EXPECT_NE(ran.err.find("\n\nusage: varnel-go-scopes [options] [PATH...]\n"), std::string::npos)
        << ran.err;
  }
  for (const char* helpOption : {"--help", "-h"}) {
    const Ran help = run({helpOption});
    EXPECT_TRUE(help.out.starts_with("usage: varnel-go-scopes [options] [PATH...]\n"));
    EXPECT_EQ(help.status, 0);
  }
  const Ran version = run({"--version"});
  EXPECT_EQ(version.out, "varnel-go-scopes " VARNEL_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

// The arguments of a run over the corpus named `copies` times, as ".", "./.", "././." and so
// on, each spelling a tree of its own. Forty copies take seconds on any machine.
std::vector<std::string> aLongRun(std::vector<std::string> options, int copies = 40) {
  std::string path = ".";
  for (int i = 0; i < copies; ++i, path += "/.") options.push_back(path);
  return options;
}

// The reader of standard output goes away after one line, as `head -1` does: the tool stops at
// once, says nothing and exits 0 (a pipeline under `set -o pipefail` must not fail for it).
TEST(Corpus, AReaderThatClosesAfterOneLineEndsTheRunQuietly) {
  for (const char* format : {"--format=text", "--json", "--format=sarif"}) {
    // Far more output than a pipe holds (each copy of the corpus gives more than 64 KiB in
    // every format): the tool is still writing when the reader goes.
    ScopesProcess tool(aLongRun({format, "--jobs", "2"}, 4), VARNEL_GO_CORPUS);
    ASSERT_TRUE(tool.awaitOutput("\n")) << format;
    tool.closeOutput();
    const Ran ran = tool.finish();
    EXPECT_EQ(ran.err, "") << format;
    EXPECT_EQ(ran.status, 0) << format;
  }
}

TEST(Corpus, CtrlCStopsTheRunWithStatus130) {
  if (testingUnderWine()) GTEST_SKIP() << "POSIX signals do not reach the Windows build";
  // Standard error a pipe: nothing is printed there. The output fills the pipe, which the test
  // does not read until the end: the tool is still running when the signal comes.
  {
    ScopesProcess tool(aLongRun({"--jobs", "1"}, 4), VARNEL_GO_CORPUS);
    ASSERT_TRUE(tool.awaitOutput("\n"));
    tool.interrupt();
    const Ran ran = tool.finish();
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.status, 130);
  }
  // Standard error a terminal: the progress line is cleared, and no summary follows. Little
  // output here: the run must last past the progress line's delay on its own.
  {
    ScopesProcess tool(aLongRun({"--jobs", "1", "--syntax-errors"}), VARNEL_GO_CORPUS, {},
                       Terminals::Error);
    ASSERT_TRUE(tool.awaitError(" files  "));  // the progress line, after half a second
    tool.interrupt();
    const Ran ran = tool.finish();
    EXPECT_TRUE(ran.err.ends_with("\r\x1b[K")) << ran.err.substr(ran.err.size() - 80);
    EXPECT_EQ(ran.err.find(" with syntax errors"), std::string::npos);
    EXPECT_EQ(ran.status, 130);
  }
}

TEST_F(Tree, ColourAsAskedOrWhenATerminalWantsIt) {
  write("a.go", lockedFunction());
  const std::string plain = scopeLine("a.go", 4, 5);
  const auto coloured = [](const std::string& out) {
    return out.find("\x1b[35ma.go\x1b[0m") != std::string::npos;
  };
  EXPECT_TRUE(coloured(run({"--color=always"}).out));
  EXPECT_TRUE(coloured(run({"--color", "always"}, {"NO_COLOR=1", "TERM=dumb"}).out));
  EXPECT_EQ(run({"--color=never"}).out, plain);
  EXPECT_EQ(run({"--color=auto"}).out, plain);  // a pipe
  EXPECT_EQ(run({}).out, plain);
  // JSON and SARIF are never coloured.
  EXPECT_FALSE(coloured(run({"--color=always", "--json"}).out));
  EXPECT_FALSE(coloured(run({"--color=always", "--format=sarif"}).out));
  if (testingUnderWine()) GTEST_SKIP() << "wine does not take a POSIX terminal for a console";
  const struct {
    std::vector<std::string> environment;
    bool coloured;
  } terminals[] = {
      {{"TERM=xterm"}, true},
      {{}, true},
      {{"TERM=xterm", "NO_COLOR="}, true},
      {{"TERM=xterm", "NO_COLOR=1"}, false},
      {{"TERM=dumb"}, false},
  };
  for (const auto& c : terminals) {
    const Ran ran = run({}, c.environment, Terminals::Output);
    EXPECT_EQ(coloured(ran.out), c.coloured) << (c.environment.empty() ? "" : c.environment.back());
    EXPECT_EQ(ran.status, 0);
  }
  EXPECT_FALSE(coloured(run({"--color=never"}, {"TERM=xterm"}, Terminals::Output).out));
}

// At a terminal, the summary counts in words that agree with the numbers, and tells how to
// follow the links it skipped.
TEST_F(Tree, SummaryAtATerminal) {
  if (testingUnderWine()) GTEST_SKIP() << "wine does not take a POSIX terminal for a console";
  write("a.go", lockedFunction());
  const auto summary = [](const Ran& ran) {
    // After the progress line a slow machine may have drawn and cleared, up to the time, which
    // varies.
    const size_t cleared = ran.err.rfind("\x1b[K");
    const size_t from = cleared == std::string::npos ? 0 : cleared + 3;
    return ran.err.substr(from, ran.err.rfind(", ") - from);
  };
  EXPECT_EQ(summary(run({}, {}, Terminals::Error)), "1 file, 1 scope, 0 files with syntax errors");
  write("b.go", "package p\nfunc f() { x := ) }\n");
  fs::create_directory_symlink(".", root_ / "self");
  fs::create_directory_symlink(".", root_ / "again");
  const Ran ran = run({"--max-lines", "1"}, {}, Terminals::Error);
  EXPECT_EQ(summary(ran),
            "2 files, 1 scope (1 longer than 1 line), 1 file with syntax errors, 2 links to "
            "folders skipped (-L follows them)");
  EXPECT_EQ(ran.status, 1);
}

// --diff shows the preferred fix of each finding that has one and changes nothing; --fix makes
// the same changes in place (the file's mode kept) and lists the findings left; a second run of
// either finds nothing to change. A file that does not parse cleanly is left alone, said on
// standard error; --fix --check=KIND fixes that kind only.
TEST_F(Tree, FixAndDiffMakeThePreferredFixes) {
  const std::string header =
      "package cache\n\nimport \"sync\"\n\ntype Cache struct {\n\tmu    sync.Mutex\n"
      "\titems map[string]int\n}\n\n";
  const std::string len =
      "func (c *Cache) Len() int {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n\treturn len(c.items)\n}\n\n"
      "func (c *Cache) Grow() {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n\tif c.Len() > 9 {\n"
      "\t\treturn\n\t}\n}\n";
  const auto cache = [&](const std::string& put, const std::string& drop) {
    return header + "func (c *Cache) Put(k string) {\n\tc.mu.Lock()\n\t" + put +
           "\n\tc.items[k] = 1\n}\n\nfunc (c *Cache) Drop(k string) bool {\n\tc.mu.Lock()\n"
           "\tif _, ok := c.items[k]; !ok {\n" + drop + "\t\treturn false\n\t}\n"
           "\tdelete(c.items, k)\n\tc.mu.Unlock()\n\treturn true\n}\n\n" + len;
  };
  const std::string before = cache("defer c.mu.Lock()", "");
  const std::string after = cache("defer c.mu.Unlock()", "\t\tc.mu.Unlock()\n");
  const std::string broken = "package cache\n\nfunc (c *Cache) Bad() {\n\tc.mu.Lock()\n"
                             "\tdefer c.mu.Lock()\n\tx := := 1\n}\n";
  write("p/cache.go", before);
  write("p/broken.go", broken);
  ASSERT_EQ(::chmod((root_ / "p/cache.go").c_str(), 0640), 0);
  const auto read = [&](const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  const Ran diff = run({"--diff"});
  EXPECT_EQ(diff.out,
            "diff p/cache.go.orig p/cache.go\n--- p/cache.go.orig\n+++ p/cache.go\n"
            "@@ -9,13 +9,14 @@\n \n func (c *Cache) Put(k string) {\n \tc.mu.Lock()\n"
            "-\tdefer c.mu.Lock()\n+\tdefer c.mu.Unlock()\n \tc.items[k] = 1\n }\n \n"
            " func (c *Cache) Drop(k string) bool {\n \tc.mu.Lock()\n"
            " \tif _, ok := c.items[k]; !ok {\n+\t\tc.mu.Unlock()\n \t\treturn false\n \t}\n"
            " \tdelete(c.items, k)\n");
  EXPECT_EQ(diff.err, "varnel-go-scopes: p/broken.go: not fixed: it does not parse cleanly\n");
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(read("p/cache.go"), before);

  EXPECT_EQ(run({"--fix", "--check=leak"}).status, 0);  // no leak left
  EXPECT_EQ(read("p/cache.go"), cache("defer c.mu.Lock()", "\t\tc.mu.Unlock()\n"));
  // Left: the broken file's finding, and one without a fix.
  const std::string left =
      "p/broken.go:5: defer c.mu.Lock() takes the lock when the function returns; c.mu.Unlock() "
      "was meant (deferred-lock)\n"
      "p/cache.go:36: c.mu is held here (taken at line 34) and c.Len locks it again "
      "(cache.go:28): this deadlocks (reentrant-call)\n";
  for (int pass = 0; pass < 2; ++pass) {
    const Ran fixed = run({"--fix"});
    EXPECT_EQ(fixed.out, left) << "pass " << pass;
    EXPECT_EQ(fixed.status, 1);
    EXPECT_EQ(read("p/cache.go"), after);
    EXPECT_EQ(read("p/broken.go"), broken);
    // A Windows file has attributes, not POSIX modes: under wine the file the Windows build
    // writes gets wine's default mode, whatever the one it replaced had.
    if (!testingUnderWine()) {
      EXPECT_EQ(fs::status(root_ / "p/cache.go").permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
  }
  const Ran again = run({"--diff"});
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.status, 0);

  EXPECT_EQ(run({"--fix", "--diff"}).status, 2);
  EXPECT_EQ(run({"--diff", "--format", "sarif"}).status, 2);
  EXPECT_EQ(run({"--fix", "--leaks"}).status, 2);
}

// `gofmt -e FILE` from Debian's golang-1.19-go: where Go's own parser puts the first error.
std::string gofmtFirstError(const fs::path& file) {
  const std::string gofmt = "/usr/lib/go-1.19/bin/gofmt";
  if (!fs::exists(gofmt)) {
    ADD_FAILURE() << gofmt << " is missing: install the Debian package golang-1.19-go";
    return "";
  }
  const std::string command = gofmt + " -e '" + file.string() + "' 2>&1 >/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out.substr(0, out.find('\n'));
}

TEST_F(Tree, SyntaxErrorsListsEachBrokenFileAtItsFirstErrorWhereGoPutsIt) {
  // Each file's first error, in lines and byte columns as Go counts them (a tab is one column,
  // a two-byte letter two; an error at the end of the text is just past its last line feed).
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"a.go", "package p\n\nfunc f() {\n\tx := := 1\n\ty := )\n}\n"},
      {"b.go", "package p\n\t\tvar x = \"abc\n"},
      {"c.go", "package p\nfunc f() { \xC3\xA9 := 1; x := 08 }\n"},
      {"d.go", "package p\nimport \"x\"\nfunc f() {\n\tif x {\n}\n"},
      {"e.go", "package p\nvar s = `abc\n"},
      {"f.go", "package p\nfunc f() {\n\tfor i := 0; i < 3 {\n\t}\n}\n"},
      {"g.go", "package p\ntype T struct { a int b int }\n"},
  };
  for (const auto& [name, text] : broken) write(name, text);
  write("clean.go", lockedFunction());
  const Ran ran = run({"--syntax-errors"});
  std::string expectedPlaces;
  for (const auto& [name, text] : broken) {
    const std::string goError = gofmtFirstError(root_ / name);
    // Go's message words differ from ours here and there; its place must be ours.
    expectedPlaces +=
        name + goError.substr(goError.find(':'), goError.find(": ") - goError.find(':')) + "\n";
  }
  std::string places;
  for (size_t at = 0; at < ran.out.size(); at = ran.out.find('\n', at) + 1) {
    places += ran.out.substr(at, ran.out.find(": ", at) - at) + "\n";
  }
  EXPECT_EQ(places, expectedPlaces) << ran.out;
  EXPECT_NE(ran.out.find("a.go:4:7: expected operand\n"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.status, 0);
  // Line directives do not move the place: it is where an editor finds it.
  write("a.go", "package p\n//line x.go:100\nfunc f() {\n\tx := )\n}\n");
  EXPECT_EQ(run({"--syntax-errors", "a.go"}).out, "a.go:4:7: expected operand\n");
}

// Every result of the SARIF log is a text line: the same file, line and words.
TEST(Corpus, SarifResultsAreTheTextLines) {
  const std::string corpus = VARNEL_GO_CORPUS;
  const Ran text = runScopes({"net", "sync/map.go"}, corpus);
  const Ran sarif = runScopes({"--format", "sarif", "net", "sync/map.go"}, corpus);
  ASSERT_EQ(sarif.status, 0);
  const nlohmann::json log = nlohmann::json::parse(sarif.out);
  EXPECT_EQ(log["version"], "2.1.0");
  const nlohmann::json& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "varnel-go-scopes");
  EXPECT_EQ(run["tool"]["driver"]["version"], VARNEL_VERSION);
  EXPECT_EQ(run["tool"]["driver"]["rules"][0]["id"], "lock-scope");
  const nlohmann::json& bases = run["originalUriBaseIds"];
  // Wine shows the Linux folders to the Windows build on its drive Z:.
  const std::string corpusUri = (testingUnderWine() ? "file:///Z:" : "file://") + corpus;
  EXPECT_EQ(bases["SRCROOT"]["uri"], corpusUri + "/net/");
  EXPECT_EQ(bases["SRCROOT2"]["uri"], corpusUri + "/sync/");
  std::string lines;
  for (const nlohmann::json& result : run["results"]) {
    EXPECT_EQ(result["ruleId"], "lock-scope");
    EXPECT_EQ(result["level"], "note");
    const nlohmann::json& location = result["locations"][0]["physicalLocation"];
    const std::string base = location["artifactLocation"]["uriBaseId"];
    const std::string folder = base == "SRCROOT" ? "net/" : "sync/";
    const std::string message = result["message"]["text"];
    const int64_t start = location["region"]["startLine"];
    const int64_t end = location["region"]["endLine"];
    const std::string through = " through line " + std::to_string(end) + " (";
    EXPECT_TRUE(start == end ? message.find(" held on this line only") != std::string::npos
                             : message.find(through) != std::string::npos)
        << message;
    lines += folder + location["artifactLocation"]["uri"].get<std::string>() + ":" +
             std::to_string(start) + ": " + message + "\n";
  }
  EXPECT_GT(run["results"].size(), 300u);
  EXPECT_EQ(lines, text.out);
  // With --max-lines the longer scopes are warnings; the log still lists every scope.
  const nlohmann::json limited =
      nlohmann::json::parse(runScopes({"--format=sarif", "--max-lines=20", "sync"}, corpus).out);
  size_t warnings = 0;
  for (const nlohmann::json& result : limited["runs"][0]["results"]) {
    const nlohmann::json& region = result["locations"][0]["physicalLocation"]["region"];
    const bool longer =
        region["endLine"].get<int64_t>() - region["startLine"].get<int64_t>() + 1 > 20;
    EXPECT_EQ(result["level"], longer ? "warning" : "note");
    warnings += longer;
  }
  EXPECT_GT(warnings, 0u);
}

}  // namespace
}  // namespace varnel::scopes::testing
