#include "scopes/status_lines.h"

#include <cstdio>

namespace varnel::scopes {

std::string progressLine(size_t filesDone, size_t files, uint64_t bytes,
                         std::chrono::duration<double> elapsed) {
  const double seconds = elapsed.count() > 0 ? elapsed.count() : 1e-9;
  char line[128];
  std::snprintf(line, sizeof line, "\r%zu/%zu files  %.1f MB/s\x1b[K", filesDone, files,
                static_cast<double>(bytes) / 1e6 / seconds);
  return line;
}

std::string clearProgressLine() {
  return "\r\x1b[K";
}

std::string summaryLine(const Summary& summary) {
  char line[256];
  std::snprintf(line, sizeof line, "%zu files, %zu scopes, %zu files with syntax errors",
                summary.files, summary.scopes, summary.filesWithSyntaxErrors);
  std::string text = line;
  if (summary.unreadable > 0) {
    std::snprintf(line, sizeof line, ", %zu not read", summary.unreadable);
    text += line;
  }
  std::snprintf(line, sizeof line, ", %.2f s\n", summary.elapsed.count());
  return text + line;
}

}  // namespace varnel::scopes
