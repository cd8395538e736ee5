// package_checks_bench: the lock checks of one package (src/package) over the synthetic
// 300-file package of bench/synthetic_package.h, checked whole, and checked again after one
// keystroke in its first file (what varnel-go-lsp does per burst of edits).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "package/package_checks.h"
#include "synthetic_package.h"
#include "syntax/parser.h"

namespace {

using namespace varnel;

constexpr size_t kFiles = 300;

struct ParsedFile {
  std::string name;
  std::string text;
  syntax::LineTable lines;
  syntax::ParseResult parse;

  ParsedFile(std::string fileName, std::string source)
      : name(std::move(fileName)), text(std::move(source)) {
    lines.reset(text);
    parse = syntax::parseFile(name, text, lines);
  }
};

std::vector<std::unique_ptr<ParsedFile>> syntheticPackage() {
  std::vector<std::unique_ptr<ParsedFile>> parsed;
  for (size_t i = 0; i < kFiles; ++i)
    parsed.push_back(std::make_unique<ParsedFile>("store" + std::to_string(i) + ".go",
                                                  bench::storeFile(i, (i + 1) % kFiles)));
  return parsed;
}

std::vector<package::PackageFile> filesOf(const std::vector<std::unique_ptr<ParsedFile>>& parsed) {
  std::vector<package::PackageFile> files;
  for (const auto& file : parsed) files.push_back({file->name, &file->parse.tree, &file->lines});
  return files;
}

void BM_CheckPackageWhole(benchmark::State& state) {
  const auto parsed = syntheticPackage();
  const std::vector<package::PackageFile> files = filesOf(parsed);
  analyzer::FlowWorkspace flow;
  size_t findings = 0;
  for (auto _ : state) {
    findings = package::checkPackage(files, analyzer::LineNumbering::physical(), flow,
                                     package::FindingKinds::all())
                   .size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(findings);
}

// One keystroke in a method's body of the first file (s.Toucx <-> s.Touch, which makes and
// unmakes a reentrant-call finding): that file parsed again and the package checked again by
// the analysis that checked it before.
void BM_RecheckAfterKeystroke(benchmark::State& state) {
  auto parsed = syntheticPackage();
  const size_t typed = parsed[0]->text.find("s.Toucx(") + std::string_view("s.Touc").size();
  analyzer::FlowWorkspace flow;
  package::PackageAnalysis analysis(analyzer::LineNumbering::physical());
  analysis.check(filesOf(parsed), flow, package::FindingKinds::all());
  size_t findings = 0;
  size_t filesWalked = 0;
  for (auto _ : state) {
    std::string text = parsed[0]->text;
    text[typed] = text[typed] == 'x' ? 'h' : 'x';
    parsed[0] = std::make_unique<ParsedFile>(parsed[0]->name, std::move(text));
    findings += analysis.check(filesOf(parsed), flow, package::FindingKinds::all()).size();
    filesWalked += analysis.filesWalked();
  }
  const auto iterations = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["findings/iter"] = static_cast<double>(findings) / iterations;
  state.counters["walked/iter"] = static_cast<double>(filesWalked) / iterations;
}

BENCHMARK(BM_CheckPackageWhole)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RecheckAfterKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The walk recurses, so the benchmarks run on the same large stack as the programs.
int main(int argc, char** argv) {
  return varnel::platform::runWithLargeStack(varnel::syntax::kParseStackBytes, [&] {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  });
}
