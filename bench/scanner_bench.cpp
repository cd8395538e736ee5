// Scanning speed over the Go standard library, held in memory: the scanner alone, then the
// scanner with the line table built as the parser builds it.
#include <benchmark/benchmark.h>

#include "corpus.h"
#include "syntax/scanner.h"

namespace varnel {
namespace {

const bench::Corpus& corpus() {
  static const bench::Corpus loaded = bench::loadCorpus(VARNEL_GO_CORPUS);
  return loaded;
}

void scanEverything(benchmark::State& state, bool buildLineTable) {
  const bench::Corpus& files = corpus();
  if (files.files.empty()) {
    state.SkipWithError("no Go corpus at " VARNEL_GO_CORPUS);
    return;
  }
  for (auto _ : state) {
    size_t tokens = 0;
    for (const bench::CorpusFile& file : files.files) {
      syntax::LineTable lines(buildLineTable ? std::string_view(file.text) : std::string_view());
      syntax::ErrorList errors;
      syntax::Scanner scanner(file.text, lines, errors);
      while (scanner.next().kind != syntax::Tok::Eof) ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(files.totalBytes));
}

void BM_Scan(benchmark::State& state) {
  scanEverything(state, false);
}
void BM_ScanWithLineTable(benchmark::State& state) {
  scanEverything(state, true);
}

// The line table alone: one pass over every text for its line starts.
void BM_LineTable(benchmark::State& state) {
  const bench::Corpus& files = corpus();
  for (auto _ : state) {
    int64_t lines = 0;
    for (const bench::CorpusFile& file : files.files) {
      const syntax::LineTable table(file.text);
      lines += table.physicalLine(static_cast<syntax::Pos>(file.text.size()));
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(files.totalBytes));
}

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWithLineTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();
