// lsp_editing_bench: plays an editor against the language server and reports two figures.
//
// 1. Editing: opens a 1 MB Go file dense in locks (the corpus' functions that take a lock,
//    repeated; the same every run), then makes 1,000 one-character incremental edits (a
//    character typed at the end of a line, then deleted again, on lines spread over the file),
//    each followed by varnel/lockScopes; reports the round trip from writing the edit to
//    reading the whole scope list (p50, p99, max) and the server's CPU time per edit. Twice: the
//    character a space, so that the code stays valid Go (as it mostly is while one types), then
//    an "x", which leaves a syntax error on most lines until it is deleted.
// 2. Memory: opens every .go file below CORPUS (the Go standard library by default) and asks
//    varnel/lockScopes of each, then reads the server's peak resident memory (VmHWM) and
//    compares it with the total text held.
//
// usage: lsp_editing_bench SERVER [CORPUS]
//
// Linux only (pipes, posix_spawn, /proc/PID/status). A C++ client rather than a script: a round
// trip of the editing run takes a few milliseconds, of which an interpreter would add its own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/bench_client.h"

namespace {

using varnel::bench::lsp::fail;
using varnel::bench::lsp::jsonString;
using varnel::bench::lsp::Server;

void initialize(Server& server) {
  server.request("initialize", R"({"processId":null,"rootUri":null,"capabilities":{}})");
  server.notify("initialized", "{}");
}

// The .go files below `corpus`, sorted.
std::vector<std::filesystem::path> goFiles(const std::filesystem::path& corpus) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file() && entry.path().extension() == ".go") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) fail("no .go file below " + corpus.string());
  return files;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A Go file of about `bytes` bytes dense in locks: every top-level function of the corpus that
// takes a lock (from a line starting "func " to the next line that is "}" alone, holding
// ".Lock()" or ".RLock()"), in file order, repeated until the size is reached.
std::string denseGoFile(const std::filesystem::path& corpus, size_t bytes) {
  std::vector<std::string> functions;
  for (const auto& path : goFiles(corpus)) {
    const std::string text = readFile(path);
    for (size_t start = text.find("\nfunc "); start != std::string::npos;
         start = text.find("\nfunc ", start + 1)) {
      const size_t end = text.find("\n}\n", start);
      if (end == std::string::npos) break;
      const std::string_view function(text.data() + start, end + 3 - start);
      if (function.find(".Lock()") != std::string_view::npos ||
          function.find(".RLock()") != std::string_view::npos) {
        functions.emplace_back(function);
      }
    }
  }
  if (functions.empty()) fail("no function taking a lock below " + corpus.string());
  std::string text = "package dense\n";
  for (size_t i = 0; text.size() < bytes; ++i) text += functions[i % functions.size()];
  return text;
}

double percentile(std::vector<double> sorted, double fraction) {
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[rank];
}

void editingRun(const char* serverPath, const std::string& text, std::string_view typed) {
  Server server(serverPath);
  initialize(server);
  const std::string uri = "file:///bench/dense.go";
  const std::string document = R"({"textDocument":{"uri":")" + uri + R"("}})";
  server.notify("textDocument/didOpen", R"({"textDocument":{"uri":")" + uri +
                                            R"(","languageId":"go","version":1,"text":)" +
                                            jsonString(text) + "}}");
  const std::string& first = server.request("varnel/lockScopes", document);
  const size_t scopes = static_cast<size_t>(std::count(first.begin(), first.end(), '{')) - 2;
  // Each line's length in UTF-16 code units (the encoding the client agreed to).
  std::vector<size_t> lineLengths(1);
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n') {
      lineLengths.push_back(0);
    } else if ((byte & 0xC0) != 0x80) {
      lineLengths.back() += byte >= 0xF0 ? 2 : 1;  // a sequence's lead byte; 4 bytes: a pair
    }
  }
  const size_t lines = lineLengths.size() - 1;

  std::vector<double> roundTrips;
  const double cpuBefore = server.cpuMs();
  size_t line = 0;
  for (int edit = 0; edit < 1000; ++edit) {
    // Lines spread over the file; an odd edit deletes the character the one before typed.
    if (edit % 2 == 0) line = 20 + (static_cast<size_t>(edit) * 7919) % (lines - 40);
    const std::string at = std::to_string(line);
    const std::string end = std::to_string(lineLengths[line]);
    const std::string pastTyped = std::to_string(lineLengths[line] + 1);
    const std::string range =
        edit % 2 == 0 ? R"({"start":{"line":)" + at + R"(,"character":)" + end +
                            R"(},"end":{"line":)" + at + R"(,"character":)" + end + "}}"
                      : R"({"start":{"line":)" + at + R"(,"character":)" + end +
                            R"(},"end":{"line":)" + at + R"(,"character":)" + pastTyped + "}}";
    const std::string change = R"({"textDocument":{"uri":")" + uri + R"(","version":)" +
                               std::to_string(edit + 2) + R"(},"contentChanges":[{"range":)" +
                               range + R"(,"text":")" + std::string(edit % 2 == 0 ? typed : "") +
                               "\"}]}";
    const auto start = std::chrono::steady_clock::now();
    server.notify("textDocument/didChange", change);
    const std::string& answer = server.request("varnel/lockScopes", document);
    const auto took = std::chrono::steady_clock::now() - start;
    if (answer.find("\"version\":" + std::to_string(edit + 2) + ",") == std::string::npos) {
      fail("lockScopes answered another version: " + answer.substr(0, 80));
    }
    roundTrips.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  const double cpuPerEdit = (server.cpuMs() - cpuBefore) / 1000;
  server.stop();
  std::printf(
      "editing: %zu-byte file, %zu lines, %zu scopes; 1000 one-character edits (\"%s\" typed "
      "and deleted), each followed by varnel/lockScopes\n",
      text.size(), lines, scopes, std::string(typed).c_str());
  std::printf("  round trip: p50 %.2f ms, p99 %.2f ms, max %.2f ms (target: p99 under 10 ms)\n",
              percentile(roundTrips, 0.5), percentile(roundTrips, 0.99),
              *std::max_element(roundTrips.begin(), roundTrips.end()));
  std::printf("  the server's CPU time per edit and answer: %.2f ms\n", cpuPerEdit);
}

void memoryRun(const char* serverPath, const std::filesystem::path& corpus) {
  const std::vector<std::filesystem::path> files = goFiles(corpus);
  Server server(serverPath);
  initialize(server);
  const long startKiB = server.peakRssKiB();
  size_t textBytes = 0;
  for (const auto& path : files) {
    const std::string text = readFile(path);
    textBytes += text.size();
    const std::string uri = jsonString("file://" + path.string());
    server.notify("textDocument/didOpen", R"({"textDocument":{"uri":)" + uri +
                                              R"(,"languageId":"go","version":1,"text":)" +
                                              jsonString(text) + "}}");
    server.request("varnel/lockScopes", R"({"textDocument":{"uri":)" + uri + "}}");
  }
  const long peakKiB = server.peakRssKiB();
  server.stop();
  const double textMiB = static_cast<double>(textBytes) / (1 << 20);
  std::printf("memory: %zu documents open, %.1f MiB of text (%zu bytes)\n", files.size(), textMiB,
              textBytes);
  std::printf(
      "  peak RSS (VmHWM) %.1f MiB (%.1f MiB before the first document) = %.2f x the "
      "text (target: under 2.5)\n",
      peakKiB / 1024.0, startKiB / 1024.0, peakKiB / 1024.0 / textMiB);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) fail("usage: lsp_editing_bench SERVER [CORPUS]");
  const std::filesystem::path corpus = argc == 3 ? argv[2] : VARNEL_GO_CORPUS;
  const std::string dense = denseGoFile(corpus, 1'000'000);
  editingRun(argv[1], dense, " ");
  editingRun(argv[1], dense, "x");
  memoryRun(argv[1], corpus);
  return 0;
}
