// Differential test against the Go toolchain's own parser: for every .go file of a corpus, the
// function bodies (declarations and literals) and the call statements our tree yields must be
// the ones go/parser yields, at the same offsets and on the same lines (line directives
// applied). tools/go-oracle prints go/parser's view; this test builds ours and compares.
//
// Two differences are by design. A parenthesised deferred call, `defer (f())`, is a syntax
// error for both, but go/parser drops the statement while our tree keeps the inner call: the
// oracle lists such statements and their subtrees are left out of the comparison. A package
// clause ended by `)` or `}` is accepted by go/parser and refused by ours; go/parser then
// fails on the next token, so such a file only has to parse without crashing, like every file
// go/parser rejects.
#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "go_corpus.h"
#include "nesting_cases.h"
#include "platform/platform.h"
#include "syntax/line_table.h"
#include "syntax/parser.h"
#include "syntax/scanner.h"
#include "syntax/tree.h"
#include "syntax/walk.h"

namespace varnel::syntax {
namespace {

enum class GoVerdict { Ok, Errors, OnlyParenthesisedDefers };

// One file as the oracle saw it.
struct OracleFile {
  std::string path;  // relative to the corpus root
  GoVerdict verdict = GoVerdict::Ok;
  std::vector<std::string_view> records;  // "B ..." and "C ..." lines, in walk order
  std::vector<Pos> droppedDefers;         // starts of the `defer (...)` go/parser dropped
};

std::optional<GoVerdict> verdictNamed(std::string_view word) {
  if (word == "ok") return GoVerdict::Ok;
  if (word == "err") return GoVerdict::Errors;
  if (word == "pdefer") return GoVerdict::OnlyParenthesisedDefers;
  return std::nullopt;
}

// Reads the oracle's output (format in tools/go-oracle/main.go). Records point into `dump`.
// Returns nothing when the text is not in that format.
std::optional<std::vector<OracleFile>> readOracleDump(std::string_view dump) {
  std::vector<OracleFile> files;
  while (!dump.empty()) {
    size_t eol = dump.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;  // the oracle ends every line
    std::string_view line = dump.substr(0, eol);
    dump.remove_prefix(eol + 1);
    if (line.size() < 2 || line[1] != ' ') return std::nullopt;
    switch (line[0]) {
      case 'R':
        break;
      case 'F': {
        size_t space = line.find(' ', 2);
        if (space == std::string_view::npos) return std::nullopt;
        OracleFile file;
        std::optional<GoVerdict> verdict = verdictNamed(line.substr(2, space - 2));
        if (!verdict) return std::nullopt;
        file.verdict = *verdict;
        file.path = line.substr(space + 1);
        files.push_back(std::move(file));
        break;
      }
      case 'B':
      case 'C':
        if (files.empty()) return std::nullopt;
        files.back().records.push_back(line);
        break;
      case 'P': {
        Pos offset = 0;
        auto [end, ec] = std::from_chars(line.data() + 2, line.data() + line.size(), offset);
        if (files.empty() || ec != std::errc{} || end != line.data() + line.size()) {
          return std::nullopt;
        }
        files.back().droppedDefers.push_back(offset);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return files;
}

// Our side of the comparison for one text, in the oracle's record format.
struct OurView {
  std::vector<std::string> records;
  bool hadErrors = false;
};

OurView viewOfOurParse(std::string_view path, std::string_view src,
                       const std::vector<Pos>& droppedDefers, std::vector<NodeId>& scratch) {
  LineTable lines(src);
  ParseResult parsed = parseFile(path, src, lines);
  const Tree& tree = parsed.tree;
  OurView view;
  view.hadErrors = !parsed.errors.empty();

  auto addBody = [&](NodeId func) {
    std::optional<NodeId> body = tree.funcBody(func);
    if (!body) return;
    Pos open = tree.node(*body).start;
    // A Block ends just past its "}" (in a broken text past its last statement or its "{").
    Pos close = std::max(open, tree.node(*body).end - 1);
    view.records.push_back("B " + std::to_string(open) + ' ' + std::to_string(lines.line(open)) +
                           ' ' + std::to_string(close) + ' ' + std::to_string(lines.line(close)));
  };
  // ExprStmt and DeferStmt have a single child; a call there is a call statement.
  auto addCall = [&](NodeId stmt, bool deferred) {
    if (!tree.hasChildren(stmt)) return;
    NodeId call = tree.lastChild(stmt);
    if (tree.kind(call) != NodeKind::CallExpr) return;
    Pos start = tree.node(call).start;
    view.records.push_back("C " + std::to_string(start) + ' ' + std::to_string(lines.line(start)) +
                           (deferred ? " 1" : " 0"));
  };

  walk(
      tree, tree.root(),
      [&](NodeId id) {
        switch (tree.kind(id)) {
          case NodeKind::FuncDecl:
          case NodeKind::FuncLit:
            addBody(id);
            break;
          case NodeKind::ExprStmt:
            addCall(id, false);
            break;
          case NodeKind::DeferStmt:
            if (std::find(droppedDefers.begin(), droppedDefers.end(), tree.node(id).start) !=
                droppedDefers.end()) {
              return Visit::Skip;  // go/parser has nothing of this statement
            }
            addCall(id, true);
            break;
          default:
            break;
        }
        return Visit::Descend;
      },
      scratch);
  return view;
}

// The numbers of a record ("B 20 3 40 6" gives 20, 3, 40, 6).
std::vector<int64_t> recordNumbers(std::string_view record) {
  std::vector<int64_t> numbers;
  const char* at = record.data() + 1;
  const char* end = record.data() + record.size();
  while (at < end && *at == ' ') {
    int64_t n = 0;
    auto [next, ec] = std::from_chars(at + 1, end, n);
    if (ec != std::errc{}) break;
    numbers.push_back(n);
    at = next;
  }
  return numbers;
}

// Checks the line table on its own, apart from the parser: fed by a scan of the whole text, it
// must give each position go/parser reports the line go/parser gives it. Returns the first
// record whose line differs, with our line for it.
std::optional<std::string> firstLineDifference(std::string_view src,
                                               const std::vector<std::string_view>& records) {
  LineTable lines(src);
  ErrorList errors;
  Scanner scanner(src, lines, errors);
  while (scanner.next().kind != Tok::Eof) {
  }
  for (std::string_view record : records) {
    std::vector<int64_t> n = recordNumbers(record);
    // B offset line offset line; C offset line deferred.
    for (size_t i = 0; i + 1 < n.size(); i += 2) {
      if (n[i] < 0 || static_cast<uint64_t>(n[i]) > src.size()) continue;
      int64_t ours = lines.line(static_cast<Pos>(n[i]));
      if (ours != n[i + 1]) {
        return std::string(record) + " (our line for offset " + std::to_string(n[i]) + ": " +
               std::to_string(ours) + ")";
      }
    }
  }
  return std::nullopt;
}

// The physical source line holding the offset a record starts with, for the report.
std::string sourceLineOf(std::string_view src, std::string_view record) {
  Pos offset = 0;
  if (record.size() < 2 ||
      std::from_chars(record.data() + 2, record.data() + record.size(), offset).ec != std::errc{} ||
      offset >= src.size()) {
    return {};
  }
  size_t begin = src.rfind('\n', offset);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  size_t end = std::min(src.find('\n', offset), src.size());
  return std::string(src.substr(begin, std::min<size_t>(end - begin, 100)));
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the oracle on `root` and returns its standard output, or nothing when it fails.
std::optional<std::string> runOracle(const std::string& root) {
  std::string command = shellQuoted(VARNEL_GO_ORACLE) + ' ' + shellQuoted(root);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  int status = pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

struct Comparison {
  size_t filesCompared = 0;
  size_t recordsCompared = 0;
  size_t filesDiffering = 0;
  std::vector<std::string> lineDifferences;  // "path: record (our line)"
  std::vector<std::string> oursRejectsWhatGoAccepts;
  std::string report;  // the first differences, for the failure message
};

constexpr size_t kReportedFiles = 30;

// Files go/parser accepts although the language grammar does not: ours rightly reports errors
// there (their records are still compared).
constexpr std::string_view kGoParserLaxities[] = {
    "fixedbugs/bug299.go",      // parenthesised embedded fields: struct { (T) }
    "fixedbugs/issue4470.go",   // x.(type) outside a type switch guard: switch (i.(type))
    "fixedbugs/issue24470.go",  // and if x, ok := i.(type); ok (left to go/types)
};

bool isGoParserLaxity(std::string_view path) {
  return std::find(std::begin(kGoParserLaxities), std::end(kGoParserLaxities), path) !=
         std::end(kGoParserLaxities);
}

void compareFile(const OracleFile& go, std::string_view src, const OurView& ours,
                 Comparison& result) {
  ++result.filesCompared;
  result.recordsCompared += go.records.size();
  if (ours.hadErrors && go.verdict == GoVerdict::Ok && !isGoParserLaxity(go.path)) {
    result.oursRejectsWhatGoAccepts.push_back(go.path);
  }
  if (std::optional<std::string> line = firstLineDifference(src, go.records)) {
    result.lineDifferences.push_back(go.path + ": " + *line);
  }
  auto [goAt, ourAt] =
      std::mismatch(go.records.begin(), go.records.end(), ours.records.begin(), ours.records.end());
  if (goAt == go.records.end() && ourAt == ours.records.end()) return;
  if (++result.filesDiffering > kReportedFiles) return;
  std::ostringstream out;
  out << go.path << ": first difference at record " << (goAt - go.records.begin()) << " ("
      << go.records.size() << " from go/parser, " << ours.records.size() << " from ours)\n";
  if (goAt != go.records.end()) {
    out << "  go:   " << *goAt << "  | " << sourceLineOf(src, *goAt) << '\n';
  } else {
    out << "  go:   (none)\n";
  }
  if (ourAt != ours.records.end()) {
    out << "  ours: " << *ourAt << "  | " << sourceLineOf(src, *ourAt) << '\n';
  } else {
    out << "  ours: (none)\n";
  }
  result.report += out.str();
}

// Parses every file the oracle listed with our parser and compares where go/parser succeeded.
// Runs on a large stack, as the daemon does, so deep nesting cannot overflow it.
Comparison compareCorpus(const std::filesystem::path& root, const std::vector<OracleFile>& files) {
  Comparison result;
  platform::runWithLargeStack(kParseStackBytes, [&] {
    std::vector<NodeId> scratch;
    for (const OracleFile& go : files) {
      std::optional<std::string> src = readFile(root / go.path);
      if (!src) {
        result.report += go.path + ": cannot be read\n";
        ++result.filesDiffering;
        continue;
      }
      OurView ours = viewOfOurParse(go.path, *src, go.droppedDefers, scratch);
      // Where go/parser failed only a clean return of ours is required (the walk above).
      if (go.verdict != GoVerdict::Errors) compareFile(go, *src, ours, result);
    }
    return 0;
  });
  return result;
}

std::string firstFew(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < std::min(lines.size(), kReportedFiles); ++i)
    text += "  " + lines[i] + '\n';
  return text;
}

void expectSameAsGoParser(const std::string& root, size_t minimumFilesCompared) {
  if (std::string_view(VARNEL_GO_ORACLE).empty()) {
    FAIL() << notInstalled("Go toolchain", VARNEL_GO_TOOL_FOLDER " when the build was configured",
                           kGoToolchainPackage);
  }
  if (!std::filesystem::is_directory(root))
    FAIL() << notInstalled("Go sources", root, kGoSourcesPackage);

  std::optional<std::string> dump = runOracle(root);
  ASSERT_TRUE(dump) << "the oracle " << VARNEL_GO_ORACLE << " failed on " << root;
  std::optional<std::vector<OracleFile>> files = readOracleDump(*dump);
  ASSERT_TRUE(files) << "the oracle's output is not in the expected format";

  Comparison result = compareCorpus(root, *files);
  // Guards against a comparison that silently covers nothing.
  EXPECT_GE(result.filesCompared, minimumFilesCompared);
  EXPECT_GT(result.recordsCompared, result.filesCompared);
  EXPECT_EQ(result.filesDiffering, 0u)
      << result.filesDiffering << " of " << result.filesCompared
      << " files differ from go/parser (the first " << kReportedFiles << " below)\n"
      << result.report;
  EXPECT_TRUE(result.lineDifferences.empty())
      << result.lineDifferences.size()
      << " files where the line table alone disagrees with go/parser's lines, among them:\n"
      << firstFew(result.lineDifferences);
  EXPECT_TRUE(result.oursRejectsWhatGoAccepts.empty())
      << result.oursRejectsWhatGoAccepts.size()
      << " files go/parser accepts get syntax errors from ours, among them:\n"
      << firstFew(result.oursRejectsWhatGoAccepts);
}

TEST(DifferentialTest, StandardLibraryMatchesGoParser) {
  expectSameAsGoParser(VARNEL_GO_CORPUS, 5000);
}

TEST(DifferentialTest, GoTestSuiteMatchesGoParser) {
  expectSameAsGoParser(VARNEL_GO_TEST_SUITE, 2000);
}

// A folder of its own under the test's temporary directory, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = ::testing::TempDir() + "varnel-differential-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Valid texts gofmt never leaves behind, so the corpus lacks them: unusual layout, line
// directives, CRLF line ends, a byte-order mark, and the type-parameter ambiguities.
struct HandWrittenText {
  std::string_view name;
  std::string_view text;
};

constexpr HandWrittenText kHandWrittenTexts[] = {
    {"call_statements.go",
     "package p\n\nfunc f() {\n\tg()\n\t(g)()\n\t(g())\n\tdefer (g)()\n\tgo g()\n"
     "\tx.f[int]()\n\ta[b, c](d)\n\t([]int)(x)\n\tfunc() { k() }()\nL:\n\tg()\n"
     "\tif g(); true {\n\t}\n\tfor g(); ; g() {\n\t}\n\tg /* c */ ()\n\tg(\n\t)\n}\n"},
    {"unindented_literal.go",  // a statement opening with "func" in the first column
     "package p\n\nfunc f() {\n\tdefer g()\nfunc() { k() }()\n\th()\n}\n"},
    {"unindented_literals.go",  // function literals that look like methods up to a point
     "package p\n\nfunc f() {\n\tdefer g()\nfunc (x int) int { return k(x) }(1)\n"
     "func (x T) { k() }\nfunc (\n\tx int,\n) {\n\tk()\n}(1)\n\th()\n}\n"},
    {"line_directives.go",
     "package p\n\n//line a.go:100\nfunc f() {\n\tg() /*line b.go:200*/ ; h()\n//line :50\n"
     "\tk()\n//line c.go:7:3\n\tk()\n\t/*line d.go:9:1*/ k()\n//line c.go:1073741823\n\tk()\n"
     " //line c.go:5\n\tk()\n//line f.go:10:20:30\n\tk()\n//line nofile\n\tk()\n"
     "\tx := `\n//line h.go:60\n`\n\tk()\n/*line e.go:3*/ }\n//line final.go:1\n"},
    {"line_directive_shapes.go",  // valid shapes only: an invalid directive is an error
     "package p\n\nfunc f() {\n//line f:0:2:3\n\tk()\n//line x.go::5\n\tk()\n//line 5:10\n\tk()\n"
     "//line  x.go:010\n\tk()\n//line x.go:18446744073709551617:1\n\tk()\n"
     "//line x.go:7:18446744073709551615\n\tk()\n//line x.go:18446744073709551615\n\tk()\n"
     "/*line x.go:9223372036854775808*/ k()\n\tk()\n}\n"},
    {"crlf.go",
     "package p\r\n\r\nfunc f() {\r\n//line x.go:20\r\n\ts := `a\r\nb`\r\n\tg(s)\r\n}\r\n"},
    {"bom_no_final_newline.go", "\xef\xbb\xbfpackage p\nfunc f() { g() }"},
    {"header_literals.go",
     "package p\n\nfunc f() {\n\tif x == (T{}) {\n\t\tg()\n\t}\n"
     "\tfor _, x := range []T{{1}} {\n\t\tg(x)\n\t}\n"
     "\tif func() bool { return T{} == x }() {\n\t\tg()\n\t}\n"
     "\tswitch (T{}) {\n\tcase T{}:\n\t\tg()\n\t}\n}\n"},
    {"function_type_parameters.go",
     "package p\n\nfunc f[S []E | int, E any]() { g() }\n\nfunc h[S [2]E | int, E any]() { g() "
     "}\nfunc a[S ~[]E, E any]() { g() }\nfunc b[P interface{ ~int | ~string }]() { g() }\n"
     "func c[T []int | map[int]int]() { g() }\nfunc d[P *C | int]() { g() }\n"
     "func e[P chan int | func()]() { g() }\nfunc f[P [N]byte, Q [2]E | [3]E]() { g() }\n"},
    {"type_parameters.go",
     "package p\n\ntype T[P [N]byte] struct{ f func() }\n\nvar v = T[x]{func() { g() }}\n"},
    {"type_parameter_or_array.go",  // each declaration followed by a body that must stay whole
     "package p\n\ntype A[P [2]byte] int\nfunc a() { g() }\ntype B[P [a.b]byte] int\n"
     "func b() { g() }\ntype C[P [f()]byte] int\nfunc c() { g() }\n"
     "type D[P [N]byte | int] int\nfunc d() { g() }\ntype E[P *C] int\nfunc e() { g() }\n"
     "type F[P (C)] int\nfunc f() { g() }\ntype G[P *C,] int\nfunc h() { g() }\n"
     "type H[P interface{ *C }] int\nfunc i() { g() }\ntype I[P [N][]byte, Q any] int\n"
     "func j() { g() }\ntype J[P *C | Q] int\nfunc k() { g() }\n"},
    {"parenthesised_defer.go",  // go/parser drops the statement; ours keeps the inner call
     "package p\n\nfunc f() {\n\tdefer (g())\n\tdefer (func() { h() }())\n\tk()\n"
     "\tdefer ((g()))\n\tdefer ( (func() { h() }()) )\n\tdefer (((g())))\n\tk()\n}\n"},
};

TEST(DifferentialTest, HandWrittenTextsMatchGoParser) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty()) << "cannot make a folder under " << ::testing::TempDir();
  for (const HandWrittenText& text : kHandWrittenTexts) {
    std::ofstream out(std::filesystem::path(folder.path()) / text.name, std::ios::binary);
    out << text.text;
    ASSERT_TRUE(out.good()) << text.name;
  }
  expectSameAsGoParser(folder.path(), std::size(kHandWrittenTexts));
}

// Each nested construct at go/parser's last accepted depth and one level deeper: go/parser
// accepts the first and refuses the second, and ours gives the empty file exactly where
// go/parser refuses (where both accept, the records are compared as for any file).
TEST(DifferentialTest, NestingLimitsMatchGoParser) {
  if (std::string_view(VARNEL_GO_ORACLE).empty()) {
    FAIL() << notInstalled("Go toolchain", VARNEL_GO_TOOL_FOLDER " when the build was configured",
                           kGoToolchainPackage);
  }
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty()) << "cannot make a folder under " << ::testing::TempDir();
  struct Written {
    std::string_view construct;
    size_t depth;
    bool goAccepts;  // as the table says
  };
  std::map<std::string, Written> written;  // by file name
  size_t index = 0;
  for (const testing_cases::NestedConstruct& c : testing_cases::kNestedConstructs) {
    ++index;
    if (c.differential != testing_cases::Differential::Compare) continue;
    for (size_t depth : {c.lastAccepted, c.lastAccepted + 1}) {
      std::string name = "nest" + std::to_string(index) + "_" + std::to_string(depth) + ".go";
      std::ofstream out(std::filesystem::path(folder.path()) / name, std::ios::binary);
      out << testing_cases::nestedText(c, depth);
      ASSERT_TRUE(out.good()) << name;
      written[name] = {c.name, depth, depth == c.lastAccepted};
    }
  }
  std::optional<std::string> dump = runOracle(folder.path());
  ASSERT_TRUE(dump) << "the oracle " << VARNEL_GO_ORACLE << " failed";
  std::optional<std::vector<OracleFile>> files = readOracleDump(*dump);
  ASSERT_TRUE(files) << "the oracle's output is not in the expected format";
  ASSERT_EQ(files->size(), written.size());
  Comparison compared;
  platform::runWithLargeStack(kParseStackBytes, [&] {
    std::vector<NodeId> scratch;
    for (const OracleFile& go : *files) {
      const Written& w = written.at(go.path);
      SCOPED_TRACE(std::string(w.construct) + " at depth " + std::to_string(w.depth));
      std::optional<std::string> src = readFile(std::filesystem::path(folder.path()) / go.path);
      if (!src) {
        ADD_FAILURE() << go.path << " cannot be read";
        continue;
      }
      OurView ours = viewOfOurParse(go.path, *src, go.droppedDefers, scratch);
      bool goAccepts = go.verdict == GoVerdict::Ok;
      EXPECT_EQ(goAccepts, w.goAccepts) << "go/parser's boundary moved";
      EXPECT_EQ(!ours.hadErrors, goAccepts);
      if (goAccepts) compareFile(go, *src, ours, compared);
    }
    return 0;
  });
  EXPECT_EQ(compared.filesDiffering, 0u) << compared.report;
}

// The comparison itself must be able to fail: one shifted offset, a missing record and a
// parenthesised defer left out by go/parser.
TEST(DifferentialTest, ComparisonSeesEachKindOfDifference) {
  constexpr std::string_view kSource =
      "package p\n"
      "\n"
      "func f() {\n"
      "\tg()\n"
      "\tdefer (h())\n"
      "}\n";
  struct Case {
    std::string_view dump;
    size_t differing;       // files whose records differ
    size_t linesDiffering;  // files where the line table alone disagrees
  };
  const Case cases[] = {
      {"R r\nF pdefer a.go\nB 20 3 40 6\nC 23 4 0\nP 28\n", 0, 0},
      {"R r\nF pdefer a.go\nB 20 3 40 6\nC 24 4 0\nP 28\n", 1, 0},  // call one byte off
      {"R r\nF pdefer a.go\nB 20 3 40 5\nC 23 4 0\nP 28\n", 1, 1},  // "}" on another line
      {"R r\nF pdefer a.go\nB 20 3 40 6\nP 28\n", 1, 0},            // a call go/parser lacks
      {"R r\nF pdefer a.go\nB 20 3 40 6\nC 23 4 0\n", 1, 0},        // the defer not dropped
  };
  for (const Case& c : cases) {
    std::optional<std::vector<OracleFile>> files = readOracleDump(c.dump);
    ASSERT_TRUE(files && files->size() == 1) << c.dump;
    Comparison result;
    platform::runWithLargeStack(kParseStackBytes, [&] {
      std::vector<NodeId> scratch;
      const OracleFile& go = files->front();
      compareFile(go, kSource, viewOfOurParse(go.path, kSource, go.droppedDefers, scratch), result);
      return 0;
    });
    EXPECT_EQ(result.lineDifferences.size(), c.linesDiffering) << c.dump;
    EXPECT_EQ(result.filesDiffering, c.differing) << c.dump << result.report;
  }
}

TEST(DifferentialTest, OracleDumpFormatIsChecked) {
  EXPECT_FALSE(readOracleDump("F ok a.go"));         // unterminated line
  EXPECT_FALSE(readOracleDump("B 1 1 2 1\n"));       // record before any file
  EXPECT_FALSE(readOracleDump("F maybe a.go\n"));    // unknown verdict
  EXPECT_FALSE(readOracleDump("F ok a.go\nP x\n"));  // offset not a number
  EXPECT_FALSE(readOracleDump("F ok a.go\nQ 1\n"));  // unknown record
  std::optional<std::vector<OracleFile>> files =
      readOracleDump("R /r\nF ok dir/a b.go\nB 1 1 2 1\nF err c.go\n");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].path, "dir/a b.go");
  EXPECT_EQ((*files)[0].records.size(), 1u);
  EXPECT_EQ((*files)[1].verdict, GoVerdict::Errors);
}

}  // namespace
}  // namespace varnel::syntax
