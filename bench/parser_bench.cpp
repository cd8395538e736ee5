// Scanning + parsing + tree building over the Go standard library, in bytes of source per
// second on one core, with the tree's memory per byte of source as a counter.
#include <benchmark/benchmark.h>

#include "corpus.h"
#include "platform/platform.h"
#include "syntax/parser.h"

namespace {

using varnel::syntax::LineTable;
using varnel::syntax::Node;
using varnel::syntax::parseFile;

const varnel::bench::Corpus& corpus() {
  static const varnel::bench::Corpus loaded = varnel::bench::loadCorpus(VARNEL_GO_CORPUS);
  return loaded;
}

void BM_ParseCorpus(benchmark::State& state) {
  const auto& files = corpus().files;
  size_t treeBytes = 0;
  // The corpus parses well within an ordinary stack; the deep-text guarantee is not measured.
  for (auto _ : state) {
    treeBytes = 0;
    for (const auto& file : files) {
      LineTable lines(file.text);
      auto result = parseFile(file.path, file.text, lines);
      // The nodes written: the parser reserves far more (one node per byte), but storage
      // never written holds no memory.
      treeBytes += result.tree.nodes().size() * sizeof(Node);
      benchmark::DoNotOptimize(result.tree.nodes().data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().totalBytes));
  state.counters["tree_bytes_per_source_byte"] =
      static_cast<double>(treeBytes) / static_cast<double>(corpus().totalBytes);
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
