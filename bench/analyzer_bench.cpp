// processFile over the whole Go corpus: the analysis should cost little next to the parse.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "analyzer/analyzer.h"
#include "corpus.h"
#include "platform/platform.h"
#include "syntax/parser.h"

namespace {

const varnel::bench::Corpus& corpus() {
  static const varnel::bench::Corpus loaded = varnel::bench::loadCorpus(VARNEL_GO_CORPUS);
  return loaded;
}

void BM_ProcessFileCorpus(benchmark::State& state) {
  const auto& files = corpus().files;
  size_t scopes = 0;
  for (auto _ : state) {
    for (const auto& file : files) {
      varnel::analyzer::FileScopes result = varnel::analyzer::processFile(file.path, file.text);
      if (result.scopes) scopes += result.scopes->size();
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().totalBytes));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["scopes/iter"] =
      static_cast<double>(scopes) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_ProcessFileCorpus)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

// The parser recurses, so the benchmarks run on the same large stack as the daemon.
int main(int argc, char** argv) {
  return varnel::platform::runWithLargeStack(varnel::syntax::kParseStackBytes, [&] {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (corpus().files.empty()) std::fprintf(stderr, "no Go files below %s\n", VARNEL_GO_CORPUS);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  });
}
