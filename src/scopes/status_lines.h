// The lines a person at a terminal sees on standard error: the progress line, redrawn in
// place while a large tree is analyzed, and the summary at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::scopes {

// Progress appears only once a run has taken this long: short runs stay quiet.
inline constexpr std::chrono::milliseconds kProgressDelay{500};

// "1 file", "2 files": the count and the noun that agrees with it.
std::string countOf(uint64_t count, std::string_view one, std::string_view many);

// "\r1234/5564 files  45.2 MB/s" followed by clearing the rest of the line.
std::string progressLine(size_t filesDone, size_t files, uint64_t bytes,
                         std::chrono::duration<double> elapsed);

// Erases a progress line drawn before, so the next output starts on a clean line.
std::string clearProgressLine();

// "2 links to folders skipped (-L follows them)".
std::string skippedLinksNote(size_t folderLinksSkipped);

struct Summary {
  size_t files = 0;
  size_t scopes = 0;
  std::optional<int64_t> maxLines;  // with --max-lines: how many scopes were longer
  size_t findings = 0;
  bool leaksListed = false;  // with --leaks: how many leaks were found
  size_t leaks = 0;
  bool findingsListed = false;  // with --check: how many findings (in `findings`)
  size_t filesWithSyntaxErrors = 0;
  size_t unreadable = 0;
  size_t folderLinksSkipped = 0;
  std::chrono::duration<double> elapsed{};
};

// "5564 files, 1234 scopes (3 longer than 40 lines), 3 files with syntax errors, 0.42 s", the
// findings only with --max-lines (", 2 leaks" with --leaks, ", 2 findings" with --check), and
// the unreadable files and skipped
// links when there were any; with a line feed.
std::string summaryLine(const Summary& summary);

}  // namespace varnel::scopes
