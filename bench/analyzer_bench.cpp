// processFile over the whole Go corpus: as the daemon answers it, with every file parsed, and on
// the files that must be parsed. The analysis should cost little next to the parse.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/held_regions.h"
#include "corpus.h"
#include "platform/platform.h"
#include "syntax/parser.h"

namespace {

const varnel::bench::Corpus& corpus() {
  static const varnel::bench::Corpus loaded = varnel::bench::loadCorpus(VARNEL_GO_CORPUS);
  return loaded;
}

using varnel::analyzer::LockFreeTexts;

// processFile as the daemon runs it, on every file of the corpus; `lockFree` as the request loop
// (skipped) or as the scope tool at a terminal (parsed) sets it. `onlyMarked`: only the files
// that name an acquiring method, the ones that are always parsed.
void processCorpus(benchmark::State& state, LockFreeTexts lockFree, bool onlyMarked) {
  std::vector<const varnel::bench::CorpusFile*> files;
  size_t bytes = 0;
  for (const auto& file : corpus().files) {
    if (onlyMarked && file.text.find(varnel::analyzer::kAcquisitionMark) == std::string::npos)
      continue;
    files.push_back(&file);
    bytes += file.text.size();
  }
  varnel::analyzer::Workspace workspace;
  size_t scopes = 0;
  for (auto _ : state) {
    for (const auto* file : files) {
      varnel::analyzer::FileScopes result =
          varnel::analyzer::processFile(file->path, file->text, workspace, lockFree);
      if (result.scopes) scopes += result.scopes->size();
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["scopes/iter"] =
      static_cast<double>(scopes) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

// The corpus as the daemon answers it: most files cannot hold a scope and are not parsed.
void BM_ProcessFileCorpus(benchmark::State& state) {
  processCorpus(state, LockFreeTexts::Skipped, false);
}
// Every file parsed and analyzed: the cost of the syntax layer and the analysis together.
void BM_ProcessFileCorpusAllParsed(benchmark::State& state) {
  processCorpus(state, LockFreeTexts::Parsed, false);
}
// The files that name a lock method (about an eighth of the bytes): always parsed.
void BM_ProcessFileLockNamingFiles(benchmark::State& state) {
  processCorpus(state, LockFreeTexts::Skipped, true);
}
// The flow-following analysis (parse included) on the same files as
// BM_ProcessFileLockNamingFiles, in the files' own lines as varnel-go-scopes and the editor run
// it: it should take at most twice as long.
void BM_HeldRegionsLockNamingFiles(benchmark::State& state) {
  std::vector<const varnel::bench::CorpusFile*> files;
  size_t bytes = 0;
  for (const auto& file : corpus().files) {
    if (file.text.find(varnel::analyzer::kAcquisitionMark) == std::string::npos) continue;
    files.push_back(&file);
    bytes += file.text.size();
  }
  varnel::analyzer::Workspace workspace;
  varnel::analyzer::FlowWorkspace flow;
  size_t regions = 0;
  for (auto _ : state) {
    for (const auto* file : files) {
      varnel::analyzer::FileRegions result = varnel::analyzer::heldRegions(
          file->path, file->text, workspace, flow, varnel::analyzer::LineNumbering::physical());
      regions += result.regions.size();
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["regions/iter"] =
      static_cast<double>(regions) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

BENCHMARK(BM_ProcessFileCorpus)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ProcessFileCorpusAllParsed)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ProcessFileLockNamingFiles)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_HeldRegionsLockNamingFiles)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
