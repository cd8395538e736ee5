/*
 * Only builds the strings, leaving it to the caller to write them, and takes every count with its
 * noun from countOf so that the wording agrees.
 */
#include "scopes/status_lines.h"

#include <cstdio>

namespace varnel::scopes {

// Zero takes the plural: "0 files".
std::string countOf(uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string progressLine(size_t filesDone, size_t files, uint64_t bytes,
                         std::chrono::duration<double> elapsed) {
  // Keeps the division below from dividing by zero when no time has passed yet.
  const double seconds = elapsed.count() > 0 ? elapsed.count() : 1e-9;
  char speed[64];
  // Megabytes are decimal: 90,400,000 bytes in 2 seconds show as 45.2 MB/s. The escape sequence at
  // the end erases what a longer line drawn before would leave behind.
  std::snprintf(speed, sizeof speed, "  %.1f MB/s\x1b[K",
                static_cast<double>(bytes) / 1e6 / seconds);
  // Built piece by piece: "\r" + std::to_string(...) makes g++ 12 at -O3 warn (-Wrestrict)
  // about a copy inside std::string that cannot overlap.
  std::string line = "\r";
  line += std::to_string(filesDone);
  line += '/';
  line += countOf(files, "file", "files");
  line += speed;
  return line;
}

std::string clearProgressLine() {
  return "\r\x1b[K";
}

std::string skippedLinksNote(size_t folderLinksSkipped) {
  return countOf(folderLinksSkipped, "link to a folder", "links to folders") + " skipped (-L " +
         (folderLinksSkipped == 1 ? "follows it)" : "follows them)");
}

std::string summaryLine(const Summary& summary) {
  std::string text =
      countOf(summary.files, "file", "files") + ", " + countOf(summary.scopes, "scope", "scopes");
  // Tests whether a limit was given, not whether any scope exceeded it, so "(0 longer than 40
  // lines)" is printed too. The cast relies on a limit that is not negative.
  if (summary.maxLines) {
    text += " (" + std::to_string(summary.findings) + " longer than " +
            countOf(static_cast<uint64_t>(*summary.maxLines), "line", "lines") + ")";
  }
  if (summary.leaksListed) text += ", " + countOf(summary.leaks, "leak", "leaks");
  if (summary.findingsListed) text += ", " + countOf(summary.findings, "finding", "findings");
  text += ", " + countOf(summary.filesWithSyntaxErrors, "file", "files") + " with syntax errors";
  if (summary.unreadable > 0) text += ", " + std::to_string(summary.unreadable) + " not read";
  if (summary.folderLinksSkipped > 0) text += ", " + skippedLinksNote(summary.folderLinksSkipped);
  char seconds[32];
  // The line feed comes with this last piece, so the parts before it must not add one.
  std::snprintf(seconds, sizeof seconds, ", %.2f s\n", summary.elapsed.count());
  return text + seconds;
}

}  // namespace varnel::scopes
