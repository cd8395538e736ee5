// Arbitrary bytes as the files of one Go package: the package view (declarations, lock names,
// summaries) and every check across the files. The input is cut into up to eight files at each
// form feed byte; each file is parsed as it is, and the package checked whole.
//
// Invariants checked on every input, beyond "no sanitizer report, no hang":
// - every finding names a file of the package and a line inside it, and so does each of its
//   related sites; its message is not empty;
// - the findings come sorted by file, line and kind, each once;
// - checking the same files again gives the same findings (no state leaks between packages
//   through the reused walk storage);
// - asking for one kind gives exactly the findings of that kind;
// - an analysis that checked the package with its last file cut short (an edit half typed),
//   then checks it as it is, finds what the whole check finds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_check.h"
#include "large_stack_runner.h"
#include "package/package_checks.h"
#include "syntax/line_table.h"
#include "syntax/parser.h"

namespace varnel::fuzz {
namespace {

constexpr size_t kMaxFiles = 8;

struct ParsedFile {
  std::string_view text;
  syntax::LineTable lines;
  syntax::ParseResult parse;
};

int64_t lineCount(std::string_view text) {
  return 1 + static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
}

void checkFindings(const std::vector<std::unique_ptr<ParsedFile>>& files,
                   const std::vector<package::Finding>& findings) {
  const auto inside = [&](uint32_t file, int64_t line) {
    return file < files.size() && line >= 1 && line <= lineCount(files[file]->text);
  };
  for (const package::Finding& finding : findings) {
    require(inside(finding.file, finding.line), "a finding names a line of one of the files");
    require(!finding.message.empty(), "a finding says what it found");
    for (const package::RelatedSite& related : finding.related)
      require(inside(related.file, related.line), "a related site names a line of a file");
  }
  const auto key = [](const package::Finding& finding) {
    return std::tie(finding.file, finding.line, finding.kind, finding.message);
  };
  for (size_t i = 1; i < findings.size(); ++i)
    require(key(findings[i - 1]) < key(findings[i]), "findings are sorted, each once");
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnel;
  static fuzz::LargeStackRunner runner(syntax::kParseStackBytes);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  runner.run([input] {
    std::vector<std::unique_ptr<fuzz::ParsedFile>> files;
    for (size_t at = 0; at <= input.size() && files.size() < fuzz::kMaxFiles;) {
      size_t end = input.find('\f', at);
      if (end == std::string_view::npos || files.size() + 1 == fuzz::kMaxFiles) end = input.size();
      auto file = std::make_unique<fuzz::ParsedFile>();
      file->text = input.substr(at, end - at);
      file->lines.reset(file->text);
      file->parse = syntax::parseFile("fuzz.go", file->text, file->lines);
      files.push_back(std::move(file));
      at = end + 1;
    }
    std::vector<package::PackageFile> package;
    for (const auto& file : files) package.push_back({"fuzz.go", &file->parse.tree, &file->lines});
    analyzer::FlowWorkspace flow;
    const analyzer::LineNumbering lines = analyzer::LineNumbering::physical();
    const std::vector<package::Finding> findings =
        package::checkPackage(package, lines, flow, package::FindingKinds::all());
    fuzz::checkFindings(files, findings);
    fuzz::require(package::checkPackage(package, lines, flow, package::FindingKinds::all()) ==
                      findings,
                  "checking the package again finds the same");
    {
      fuzz::ParsedFile cut;
      cut.text = files.back()->text.substr(0, files.back()->text.size() / 2);
      cut.lines.reset(cut.text);
      cut.parse = syntax::parseFile("fuzz.go", cut.text, cut.lines);
      std::vector<package::PackageFile> before = package;
      before.back() = {"fuzz.go", &cut.parse.tree, &cut.lines};
      package::PackageAnalysis analysis(lines);
      analysis.check(before, flow, package::FindingKinds::all());
      fuzz::require(analysis.check(package, flow, package::FindingKinds::all()) == findings,
                    "an analysis kept across an edit finds what a whole check finds");
    }
    if (findings.empty()) return;
    package::FindingKinds one;
    one.add(findings.front().kind);
    const std::vector<package::Finding> ofOneKind = package::checkPackage(package, lines, flow, one);
    fuzz::require(static_cast<size_t>(std::count_if(findings.begin(), findings.end(),
                                                    [&](const package::Finding& finding) {
                                                      return finding.kind == findings.front().kind;
                                                    })) == ofOneKind.size(),
                  "one kind asked, that kind's findings given");
  });
  return 0;
}
