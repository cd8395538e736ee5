#include "fixes/unified_diff.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "fixes/apply.h"

namespace varnel::fixes {
namespace {

constexpr size_t kContext = 3;

// The lines of a text, each with its line feed (the last one may have none).
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// One run of changed lines: old lines [oldFirst, oldFirst + removed.size()) become `added`.
struct Change {
  size_t oldFirst = 0;
  std::vector<std::string_view> removed;
  std::vector<std::string> added;
};

void appendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (!line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
}

// "start,count" of a hunk's side; a side of no lines names the line before it, as diff -u does.
std::string range(size_t first, size_t count) {
  std::string out;
  out += std::to_string(count == 0 ? first : first + 1);
  if (count != 1) {
    out += ',';
    out += std::to_string(count);
  }
  return out;
}

}  // namespace

std::string unifiedDiff(std::string_view path, std::string_view before,
                        std::span<const TextEdit> edits) {
  const std::vector<std::string_view> old = splitLines(before);
  // Where each old line starts, and the line a byte is on.
  std::vector<size_t> starts;
  for (size_t i = 0, at = 0; i < old.size(); at += old[i].size(), ++i) starts.push_back(at);
  const auto lineOf = [&](size_t pos) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) -
           (starts.empty() ? 0 : 1);
  };

  // The edits grouped by the old lines they touch, each group's lines made again.
  std::vector<Change> changes;
  for (size_t i = 0; i < edits.size();) {
    const size_t first = starts.empty() ? 0 : lineOf(edits[i].start);
    size_t last = starts.empty() ? 0 : lineOf(edits[i].end == 0 ? 0 : std::max(edits[i].start, edits[i].end - 1));
    size_t j = i + 1;
    while (j < edits.size() && !starts.empty() && lineOf(edits[j].start) <= last) {
      last = std::max(last, lineOf(std::max(edits[j].start, edits[j].end == 0 ? 0 : edits[j].end - 1)));
      ++j;
    }
    const size_t from = starts.empty() ? 0 : starts[first];
    const size_t to = starts.empty() ? 0 : starts[last] + old[last].size();
    std::vector<TextEdit> local(edits.begin() + i, edits.begin() + j);
    for (TextEdit& edit : local) {
      edit.start -= static_cast<uint32_t>(from);
      edit.end -= static_cast<uint32_t>(from);
    }
    const std::string remade = applyEdits(before.substr(from, to - from), local);
    Change change;
    change.oldFirst = first;
    if (!starts.empty()) change.removed.assign(old.begin() + first, old.begin() + last + 1);
    for (std::string_view line : splitLines(remade)) change.added.emplace_back(line);
    // The lines that come out as they were, at either end, are context.
    while (!change.removed.empty() && !change.added.empty() &&
           change.removed.front() == change.added.front()) {
      change.removed.erase(change.removed.begin());
      change.added.erase(change.added.begin());
      ++change.oldFirst;
    }
    while (!change.removed.empty() && !change.added.empty() &&
           change.removed.back() == change.added.back()) {
      change.removed.pop_back();
      change.added.pop_back();
    }
    if (!change.removed.empty() || !change.added.empty()) changes.push_back(std::move(change));
    i = j;
  }
  if (changes.empty()) return {};

  // Appended piece by piece: g++ 12 -O3 warns (-Wrestrict) of "literal" + std::string.
  std::string out;
  for (std::string_view piece : std::initializer_list<std::string_view>{
           "diff ", path, ".orig ", path, "\n--- ", path, ".orig\n+++ ", path, "\n"})
    out += piece;
  long shift = 0;  // new line numbers less old ones, before the current hunk
  for (size_t i = 0; i < changes.size();) {
    // A hunk: the changes whose contexts meet.
    size_t j = i + 1;
    while (j < changes.size() &&
           changes[j].oldFirst <= changes[j - 1].oldFirst + changes[j - 1].removed.size() + 2 * kContext)
      ++j;
    const size_t hunkFirst = changes[i].oldFirst - std::min(kContext, changes[i].oldFirst);
    const size_t lastEnd = changes[j - 1].oldFirst + changes[j - 1].removed.size();
    const size_t hunkEnd = std::min(old.size(), lastEnd + kContext);
    std::string body;
    size_t removedCount = 0, addedCount = 0;
    size_t line = hunkFirst;
    for (size_t k = i; k < j; ++k) {
      for (; line < changes[k].oldFirst; ++line) appendLine(body, ' ', old[line]);
      for (std::string_view removed : changes[k].removed) appendLine(body, '-', removed);
      for (const std::string& added : changes[k].added) appendLine(body, '+', added);
      removedCount += changes[k].removed.size();
      addedCount += changes[k].added.size();
      line += changes[k].removed.size();
    }
    for (; line < hunkEnd; ++line) appendLine(body, ' ', old[line]);
    const size_t context = (hunkEnd - hunkFirst) - removedCount;
    const size_t newFirst = static_cast<size_t>(static_cast<long>(hunkFirst) + shift);
    out += "@@ -";
    out += range(hunkFirst, context + removedCount);
    out += " +";
    out += range(newFirst, context + addedCount);
    out += " @@\n";
    out += body;
    shift += static_cast<long>(addedCount) - static_cast<long>(removedCount);
    i = j;
  }
  return out;
}

}  // namespace varnel::fixes
