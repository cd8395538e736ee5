// The worst-case request shapes of the resource-bound tests, each at 1 MiB and at 10 MiB, through
// the request's whole path short of the pipes: decoding, processFile, encoding. The counter
// s/MiB is the time per MiB of request line: for linear cost it is the same at both sizes.
// `--dump-requests DIR` writes each request line to DIR/<shape>-<MiB>.jsonl and its answer to
// DIR/<shape>-<MiB>.answer instead (for whole-process runs: bench/e2e/worst-cases).
//
// glibc gives the buffers of a 10 MiB request back to the system when they are freed (they are
// mapped on their own, or trimmed from the thread's heap), so every 10 MiB iteration pays the
// first touch of fresh pages while a 1 MiB one reuses warm memory; on a virtual machine that can
// cost more than the work itself. To compare the work, keep the memory: run it with
// --benchmark_min_warmup_time=0.1 and, in its environment, GLIBC_TUNABLES set to
// glibc.malloc.arena_max=1:glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967296
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "analyzer/analyzer.h"
#include "platform/platform.h"
#include "service/request_decoder.h"
#include "service/response_encoder.h"
#include "syntax/parser.h"
#include "worst_case_shapes.h"

namespace {

using varnel::service::testing::WorstCase;
using varnel::service::testing::worstCaseShapes;

constexpr size_t kMiB = 1 << 20;
constexpr size_t kSizesMiB[] = {1, 10};

void runShape(benchmark::State& state, const WorstCase& request) {
  varnel::service::RequestDecoder decoder;
  varnel::service::Request record;
  std::string line;  // the decoder unescapes in place: a fresh copy per round
  std::string answer;
  for (auto _ : state) {
    state.PauseTiming();
    line.assign(request.line);
    state.ResumeTiming();
    if (auto error = decoder.decode(line, record)) state.SkipWithError(error->c_str());
    varnel::analyzer::FileScopes result =
        varnel::analyzer::processFile(record.File, record.Content);
    varnel::service::Response response{record.ID, record.File, std::move(result.scopes), {}};
    answer.clear();
    varnel::service::appendResponseLine(answer, response);
    benchmark::DoNotOptimize(answer);
  }
  if (answer != request.answer) state.SkipWithError("wrong answer");
  const double mib = static_cast<double>(request.line.size()) / kMiB;
  state.counters["s/MiB"] = benchmark::Counter(
      mib, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int dumpRequests(const std::string& dir) {
  for (const auto& shape : worstCaseShapes()) {
    for (size_t mib : kSizesMiB) {
      const WorstCase request = shape.build(mib * kMiB);
      std::ofstream out(dir + "/" + shape.name + "-" + std::to_string(mib) + ".jsonl",
                        std::ios::binary);
      out << request.line << '\n';
      std::ofstream answer(dir + "/" + shape.name + "-" + std::to_string(mib) + ".answer",
                           std::ios::binary);
      answer << request.answer;
      if (!out || !answer) return 1;
    }
  }
  return 0;
}

}  // namespace

// The parser recurses, so the benchmarks run on the same large stack as the daemon.
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--dump-requests") return dumpRequests(argv[2]);
  return varnel::platform::runWithLargeStack(varnel::syntax::kParseStackBytes, [&] {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const auto& shape : worstCaseShapes()) {
      for (size_t mib : kSizesMiB) {
        benchmark::RegisterBenchmark(
            (std::string(shape.name) + "/" + std::to_string(mib) + "MiB").c_str(),
            [request = shape.build(mib * kMiB)](benchmark::State& state) {
              runShape(state, request);
            })
            ->Unit(benchmark::kMillisecond);
      }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  });
}
