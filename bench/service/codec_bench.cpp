// The request service's own costs, without the analysis: splitting the request stream into
// lines, decoding the request lines, encoding responses. Over the Go corpus, every file one
// request, as the end-to-end benchmark streams it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "scope_json/scope_json.h"
#include "service/line_reader.h"
#include "service/request_decoder.h"
#include "service/response_encoder.h"

namespace {

using namespace varnel;

// One request line per corpus file (without LFs), and the whole stream with them.
struct RequestStream {
  std::vector<std::string> lines;
  std::string stream;
};

const RequestStream& requests() {
  static const RequestStream built = [] {
    RequestStream r;
    const bench::Corpus corpus = bench::loadCorpus(VARNEL_GO_CORPUS);
    for (size_t i = 0; i < corpus.files.size(); ++i) {
      std::string line = "{\"id\":\"" + std::to_string(i + 1) + "\",\"file\":";
      scope_json::appendJsonString(line, corpus.files[i].path);
      line += ",\"content\":";
      scope_json::appendJsonString(line, corpus.files[i].text);
      line += "}";
      r.stream += line + "\n";
      r.lines.push_back(std::move(line));
    }
    return r;
  }();
  return built;
}

void BM_SplitLines(benchmark::State& state) {
  const std::string& stream = requests().stream;
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    size_t offset = 0;
    service::LineReader reader([&](std::span<char> buffer) {
      const size_t n = std::min({buffer.size(), chunk, stream.size() - offset});
      std::memcpy(buffer.data(), stream.data() + offset, n);
      offset += n;
      return platform::ReadResult{n, false, {}};
    });
    size_t lines = 0;
    while (auto line = reader.next()) lines += !line->empty();
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SplitLines)->Arg(65'536)->Arg(4'096)->Unit(benchmark::kMillisecond);

void BM_DecodeRequests(benchmark::State& state) {
  const auto& lines = requests().lines;
  service::Request request;
  service::RequestDecoder decoder;
  std::vector<std::string> fresh = lines;  // the decoder unescapes in place: a copy per round
  for (auto _ : state) {
    for (std::string& line : fresh) {
      auto error = decoder.decode(line, request);
      benchmark::DoNotOptimize(error);
    }
    state.PauseTiming();
    for (size_t i = 0; i < lines.size(); ++i) fresh[i].assign(lines[i]);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * requests().stream.size()));
}
BENCHMARK(BM_DecodeRequests)->Unit(benchmark::kMillisecond);

void BM_EncodeResponses(benchmark::State& state) {
  // A typical answer: a path, a handful of scopes with selector receivers.
  service::Response response{"4711", "/usr/share/go-1.19/src/net/http/transport.go",
                             std::vector<analyzer::LockScope>{}, ""};
  for (int i = 0; i < 8; ++i)
    response.Scopes->push_back({100 + i * 40, 120 + i * 40, "t.idleMu", "Lock", i % 2 == 0});
  std::string line;
  size_t bytes = 0;
  for (auto _ : state) {
    line.clear();
    service::appendResponseLine(line, response);
    bytes += line.size();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeResponses);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (requests().lines.empty()) std::fprintf(stderr, "no Go files below %s\n", VARNEL_GO_CORPUS);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
