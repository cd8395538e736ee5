// lsp_package_bench: one keystroke in a document of a 300-file package, until the server has
// published the diagnostics it makes.
//
// Writes a package of FILES Go files (300 by default) into a fresh temporary folder: each
// declares a type with a mutex and a read-write mutex, a dozen methods that take them (with
// defers, early returns, loops and switches), calls to the methods of its own type and, while
// holding its lock, to the next file's type. Opens the first file, then types 1,000 single
// characters into one call of it, alternately turning s.Toucx (nobody's) into s.Touch (which
// takes the lock the caller holds: a reentrant-call finding) and back, so that every keystroke
// changes the document's diagnostics. Reports the time from writing the didChange to reading
// its publishDiagnostics (p50, p99, max) and the server's CPU time per keystroke.
//
// usage: lsp_package_bench SERVER [--answer | --code-action] [FILES | --real GOFILE]
//   --answer: after each keystroke ask varnel/lockScopes and time until its answer instead
//   (for a server that publishes nothing on didChange, such as a build from before the
//   package checks, or keystrokes that change no diagnostic).
//   --code-action: after each keystroke ask textDocument/codeAction for the edited line, as an
//   editor's light bulb does, and time until its answer (the client takes code action
//   literals).
//   --real GOFILE: the keystrokes go into GOFILE, a file of a real package on disk (its folder
//   is the package): a space typed at the end of a line in its middle and deleted again, which
//   changes no diagnostic; implies --answer.
//
// Linux only, like lsp_editing_bench (bench/lsp/bench_client.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lsp/bench_client.h"
#include "synthetic_package.h"

namespace {

namespace fs = std::filesystem;
using varnel::bench::lsp::fail;
using varnel::bench::lsp::jsonString;
using varnel::bench::lsp::Server;

double percentile(std::vector<double> sorted, double fraction) {
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[rank];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: lsp_package_bench SERVER [--answer | --code-action] [FILES]");
  bool answer = false;
  bool codeAction = false;
  size_t fileCount = 300;
  std::string real;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--answer") == 0) {
      answer = true;
    } else if (std::strcmp(argv[i], "--code-action") == 0) {
      answer = true;
      codeAction = true;
    } else if (std::strcmp(argv[i], "--real") == 0 && i + 1 < argc) {
      real = argv[++i];
      answer = true;
    } else {
      fileCount = std::stoul(argv[i]);
    }
  }
  if (fileCount < 2) fail("a package of at least 2 files");
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path folder = fs::temp_directory_path() / ("varnel-lsp-package-bench-" +
                                                 std::to_string(stamp));
  fs::path edited = folder / "store0.go";
  size_t bytes = 0;
  std::string typed;
  if (real.empty()) {
    fs::create_directories(folder);
    for (size_t i = 0; i < fileCount; ++i) {
      const std::string text = varnel::bench::storeFile(i, (i + 1) % fileCount);
      bytes += text.size();
      std::ofstream(folder / ("store" + std::to_string(i) + ".go"), std::ios::binary) << text;
      if (i == 0) typed = text;
    }
  } else {
    edited = fs::absolute(real);
    folder = edited.parent_path();
    fileCount = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".go") continue;
      ++fileCount;
      bytes += fs::file_size(entry.path());
    }
    std::ifstream in(edited, std::ios::binary);
    typed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The keystrokes' place: in the call s.Toucx, or at the end of the real file's middle line.
  size_t line = 0;
  size_t character = 0;
  if (real.empty()) {
    const size_t callAt = typed.find("s.Toucx(");
    line = static_cast<size_t>(std::count(typed.begin(), typed.begin() + callAt, '\n'));
    character = callAt - (typed.rfind('\n', callAt) + 1) + std::strlen("s.Touc");
  } else {
    line = static_cast<size_t>(std::count(typed.begin(), typed.end(), '\n')) / 2;
    size_t start = 0;
    for (size_t i = 0; i < line; ++i) start = typed.find('\n', start) + 1;
    character = typed.find('\n', start) - start;  // ASCII lines: bytes are UTF-16 units
  }

  Server server(argv[1]);
  server.request("initialize", R"({"processId":null,"rootUri":null,"capabilities":{)"
                                R"("textDocument":{"codeAction":{"codeActionLiteralSupport":)"
                                R"({"codeActionKind":{"valueSet":["quickfix"]}}}}}})");
  server.notify("initialized", "{}");
  const std::string uri = "file://" + edited.string();
  const std::string document = R"({"textDocument":{"uri":")" + uri + R"("}})";
  const auto openStart = std::chrono::steady_clock::now();
  server.notify("textDocument/didOpen", R"({"textDocument":{"uri":")" + uri +
                                            R"(","languageId":"go","version":1,"text":)" +
                                            jsonString(typed) + "}}");
  server.request("varnel/lockScopes", document);
  const double openMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - openStart)
          .count();

  std::vector<double> times;
  size_t withFinding = 0;
  const double cpuBefore = server.cpuMs();
  for (int edit = 0; edit < 1000; ++edit) {
    // Synthetic: one character replaced. Real: a space typed, then deleted.
    const bool replaced = real.empty() || edit % 2 == 1;
    const std::string range = R"({"start":{"line":)" + std::to_string(line) +
                              R"(,"character":)" + std::to_string(character) +
                              R"(},"end":{"line":)" + std::to_string(line) + R"(,"character":)" +
                              std::to_string(character + (replaced ? 1 : 0)) + "}}";
    const char* text = !real.empty() ? (edit % 2 == 0 ? " " : "") : edit % 2 == 0 ? "h" : "x";
    const std::string change = R"({"textDocument":{"uri":")" + uri + R"(","version":)" +
                               std::to_string(edit + 2) + R"(},"contentChanges":[{"range":)" +
                               range + R"(,"text":")" + text + "\"}]}";
    const auto start = std::chrono::steady_clock::now();
    server.notify("textDocument/didChange", change);
    if (codeAction) {
      const std::string position = R"({"line":)" + std::to_string(line) + R"(,"character":)" +
                                   std::to_string(character) + "}";
      server.request("textDocument/codeAction",
                     R"({"textDocument":{"uri":")" + uri + R"("},"range":{"start":)" + position +
                         R"(,"end":)" + position + R"(},"context":{"diagnostics":[]}})");
    } else if (answer) {
      server.request("varnel/lockScopes", document);
    } else {
      for (;;) {
        const std::string& message = server.next();
        if (message.find("\"textDocument/publishDiagnostics\"") == std::string::npos) continue;
        if (message.find(jsonString(uri)) == std::string::npos) continue;
        if (message.find("\"reentrant-call\"") != std::string::npos) ++withFinding;
        break;
      }
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  const double cpuPerEdit = (server.cpuMs() - cpuBefore) / 1000;
  server.stop();
  std::error_code ignored;
  if (real.empty()) fs::remove_all(folder, ignored);

  std::printf("package: %s, %zu .go files, %zu bytes; first open and answer %.1f ms\n",
              real.empty() ? "synthetic" : folder.c_str(), fileCount, bytes, openMs);
  std::printf("1000 keystrokes, each until %s%s\n",
              codeAction ? "the answer to textDocument/codeAction"
              : answer   ? "the answer to varnel/lockScopes"
                         : "its publishDiagnostics",
              answer ? "" : (" (" + std::to_string(withFinding) + " with the finding)").c_str());
  std::printf("  p50 %.2f ms, p99 %.2f ms, max %.2f ms (target: p99 under 10 ms)\n",
              percentile(times, 0.5), percentile(times, 0.99),
              *std::max_element(times.begin(), times.end()));
  std::printf("  the server's CPU time per keystroke: %.2f ms\n", cpuPerEdit);
  return 0;
}
