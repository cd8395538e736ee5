// The quick fixes of the lock findings (see fixes.h). The checks say where a fix edits and that
// it is safe for the locks (package::FixSites); this file turns that into text edits that keep
// the file as gofmt writes it, and offers none where it cannot.
#include "fixes/fixes.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "fixes/apply.h"
#include "package/findings.h"

namespace varnel::fixes {

namespace {

using package::ByteRange;
using package::Finding;
using package::FindingKind;

constexpr bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The line of `text` holding `pos`: [start, end), the end before its line break.
struct Line {
  size_t start = 0;
  size_t end = 0;
};

Line lineAt(std::string_view text, size_t pos) {
  const size_t before = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  const size_t start = before == std::string_view::npos ? 0 : before + 1;
  size_t end = std::min(text.find('\n', pos), text.size());
  if (end > start && text[end - 1] == '\r') --end;
  return {start, end};
}

// The line before `line`, if there is one.
std::optional<Line> lineBefore(std::string_view text, const Line& line) {
  if (line.start == 0) return std::nullopt;
  return lineAt(text, line.start - 1);
}

// Whether the line has code and then a `//` comment: gofmt aligns such comments across the
// lines next to each other, so a line put between two of them, or one made longer, moves them.
bool endsInComment(std::string_view text, const Line& line) {
  const std::string_view content = text.substr(line.start, line.end - line.start);
  const size_t comment = content.find("//");
  if (comment == std::string_view::npos) return false;
  return content.find_first_not_of(" \t") < comment;
}

// The line break the file uses after `line`.
std::string_view lineBreakAfter(std::string_view text, const Line& line) {
  return line.end < text.size() && text[line.end] == '\r' ? "\r\n" : "\n";
}

// The name a receiver's expression starts from: "s" of "s.mu", "p" of "(*p).mu".
std::string_view rootOf(std::string_view receiver) {
  const size_t start = receiver.find_first_not_of("(*&");
  if (start == std::string_view::npos) return {};
  size_t end = start;
  while (end < receiver.size() && isWordChar(receiver[end])) ++end;
  return receiver.substr(start, end - start);
}

// Whether `word` appears in `text` as a whole identifier.
bool mentions(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
    const size_t after = at + word.size();
    const bool endsWord = after >= text.size() || !isWordChar(text[after]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

bool isLockMethod(std::string_view name) {
  return name == "Lock" || name == "RLock" || name == "Unlock" || name == "RUnlock";
}

// The fix that writes another lock method in place of the one at `site`.
std::optional<TextEdit> methodEdit(std::string_view text, const ByteRange& site,
                                   std::string_view method) {
  if (site.start >= site.end || site.end > text.size()) return std::nullopt;
  if (!isLockMethod(text.substr(site.start, site.end - site.start))) return std::nullopt;
  const Line line = lineAt(text, site.start);
  if (endsInComment(text, line)) {
    const std::optional<Line> before = lineBefore(text, line);
    const size_t lineBreak = text.find('\n', line.end);
    const bool nextInComment = lineBreak != std::string_view::npos && lineBreak + 1 < text.size() &&
                               endsInComment(text, lineAt(text, lineBreak + 1));
    if ((before && endsInComment(text, *before)) || nextInComment) return std::nullopt;
  }
  return TextEdit{site.start, site.end, std::string(method)};
}

// The insertion of `statement` just before the return at `site` (a return statement or the
// body's closing brace where the path falls off the end) or the continue statement there, on a
// line of its own with the indentation of the statements there: nothing when it shares its line
// with other code or a return's results read through the lock's receiver (they would be read
// unlocked).
std::optional<TextEdit> insertionBefore(std::string_view text, const ByteRange& site,
                                        std::string_view statement, std::string_view root) {
  if (site.start >= site.end || site.end > text.size()) return std::nullopt;
  const Line line = lineAt(text, site.start);
  const std::string_view indent = text.substr(line.start, site.start - line.start);
  if (indent.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  const std::string_view newline = lineBreakAfter(text, line);
  const std::string_view code = text.substr(site.start, site.end - site.start);
  if (code == "}") {
    // The closing brace is one level out from the statements of the body.
    std::string inserted = "\t";
    inserted += statement;
    inserted += newline;
    inserted += indent;
    return TextEdit{site.start, site.start, std::move(inserted)};
  }
  const std::string_view keyword = code.starts_with("return") ? "return" : "continue";
  if (!code.starts_with(keyword) ||
      (code.size() > keyword.size() && isWordChar(code[keyword.size()])))
    return std::nullopt;
  if (mentions(code.substr(keyword.size()), root)) return std::nullopt;
  const std::optional<Line> before = lineBefore(text, line);
  if (before && endsInComment(text, *before) && endsInComment(text, line)) return std::nullopt;
  std::string inserted(statement);
  inserted += newline;
  inserted += indent;
  return TextEdit{site.start, site.start, std::move(inserted)};
}

// Built piece by piece: g++ 12 -O3 warns (-Wrestrict) of "literal" + std::string.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

std::vector<Fix> replaceMethod(const Finding& finding, std::string_view text, std::string title) {
  const std::optional<TextEdit> edit = methodEdit(text, finding.fix.sites.front(), finding.fix.release);
  if (finding.fix.sites.size() != 1 || !edit) return {};
  return {Fix{std::move(title), Preference::Preferred, {*edit}}};
}

// The start of the line after `line`, or the text's end.
size_t nextLineStart(std::string_view text, const Line& line) {
  const size_t lineBreak = text.find('\n', line.end);
  return lineBreak == std::string_view::npos ? text.size() : lineBreak + 1;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r") == std::string_view::npos; }

// "Release with defer": `defer receiver.release()` on a line of its own after the acquisition,
// and each explicit release removed, line and all: each must be alone on its line, with a
// return right after it (whose results, now read before the deferred release, do not go
// through the lock's receiver) or the body's closing brace.
std::optional<Fix> releaseWithDefer(const Finding& finding, std::string_view text,
                                    std::string_view statement, std::string_view root) {
  const package::FixSites& fix = finding.fix;
  if (!fix.deferAfter || fix.releases.empty() || fix.deferAfter->end > text.size()) return std::nullopt;
  const auto commentsAround = [&](const Line& above, size_t belowStart) {
    return endsInComment(text, above) && belowStart < text.size() &&
           endsInComment(text, lineAt(text, belowStart));
  };
  const Line taken = lineAt(text, fix.deferAfter->start);
  const std::string_view indent = text.substr(taken.start, fix.deferAfter->start - taken.start);
  if (!blank(indent) || !blank(text.substr(fix.deferAfter->end, taken.end - fix.deferAfter->end)) ||
      commentsAround(taken, nextLineStart(text, taken)))
    return std::nullopt;
  std::vector<TextEdit> edits;
  std::string deferred = "\n";
  deferred += indent;
  deferred += "defer ";
  deferred += statement;
  edits.push_back({fix.deferAfter->end, fix.deferAfter->end, std::move(deferred)});
  for (const ByteRange& release : fix.releases) {
    if (release.end > text.size()) return std::nullopt;
    const Line line = lineAt(text, release.start);
    if (!blank(text.substr(line.start, release.start - line.start)) ||
        !blank(text.substr(release.end, line.end - release.end)))
      return std::nullopt;
    const size_t after = nextLineStart(text, line);
    if (after >= text.size()) return std::nullopt;
    const Line next = lineAt(text, after);
    const std::string_view code = text.substr(next.start, next.end - next.start);
    const size_t first = code.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view rest = code.substr(first);
    const bool closesBody = next.start + first == fix.bodyEnd;
    const bool returns = rest.starts_with("return") && (rest.size() == 6 || !isWordChar(rest[6])) &&
                         !mentions(rest.substr(6), root) &&
                         (root != fix.receiver || rest.find('(') == std::string_view::npos);
    if (!closesBody && !returns) return std::nullopt;
    const std::optional<Line> before = lineBefore(text, line);
    if (before && commentsAround(*before, after)) return std::nullopt;
    edits.push_back({static_cast<uint32_t>(line.start), static_cast<uint32_t>(after), ""});
  }
  std::optional<std::vector<TextEdit>> ordered = orderedEdits(std::move(edits));
  if (!ordered) return std::nullopt;
  return Fix{joined({"Release with defer ", statement, " after ", fix.receiver, ".",
                     fix.release == "RUnlock" ? "RLock()" : "Lock()"}),
             Preference::Alternative, std::move(*ordered)};
}

std::vector<Fix> releaseBeforeReturns(const Finding& finding, const package::PackageFile& file) {
  const std::string_view text = file.tree->source();
  std::string statement = finding.fix.receiver;
  statement += '.';
  statement += finding.fix.release;
  statement += "()";
  const std::string_view root = rootOf(finding.fix.receiver);
  // Every return that leaves it held gets its release, or none does: one left keeps the finding.
  std::vector<TextEdit> edits;
  for (const ByteRange& site : finding.fix.sites) {
    std::optional<TextEdit> edit = insertionBefore(text, site, statement, root);
    if (!edit) {
      edits.clear();
      break;
    }
    edits.push_back(std::move(*edit));
  }
  std::vector<Fix> fixes;
  const bool one = edits.size() == 1;
  if (edits.size() > 1) {
    std::string title = joined({"Release with ", statement, " before each of the ",
                                std::to_string(edits.size()), " returns that leave it held"});
    fixes.push_back({std::move(title), Preference::Preferred, edits});
  }
  for (size_t i = 0; i < edits.size(); ++i) {
    const std::string line = std::to_string(file.lines->line(finding.fix.sites[i].start));
    std::string title = joined({"Release with ", statement, " before the return of line ", line});
    fixes.push_back({std::move(title), one ? Preference::Preferred : Preference::Alternative,
                     {edits[i]}});
  }
  if (std::optional<Fix> deferred = releaseWithDefer(finding, text, statement, root))
    fixes.push_back(std::move(*deferred));
  return fixes;
}

std::vector<Fix> releaseBeforeContinues(const Finding& finding, const package::PackageFile& file) {
  const std::string_view text = file.tree->source();
  const std::string statement = joined({finding.fix.receiver, ".", finding.fix.release, "()"});
  std::vector<TextEdit> edits;
  for (const ByteRange& site : finding.fix.sites) {
    std::optional<TextEdit> edit =
        insertionBefore(text, site, statement, rootOf(finding.fix.receiver));
    if (!edit) return {};  // a continue left holding it keeps the finding
    edits.push_back(std::move(*edit));
  }
  const std::string title =
      edits.size() == 1
          ? joined({"Release with ", statement, " before the continue of line ",
                    std::to_string(file.lines->line(finding.fix.sites.front().start))})
          : joined({"Release with ", statement, " before each of the ",
                    std::to_string(edits.size()), " continues that keep it held"});
  return {Fix{title, Preference::Preferred, std::move(edits)}};
}

}  // namespace

std::vector<Fix> fixesFor(const Finding& finding, std::span<const package::PackageFile> files) {
  if (finding.fix.sites.empty() || finding.file >= files.size()) return {};
  const package::PackageFile& file = files[finding.file];
  if (file.tree == nullptr || file.lines == nullptr) return {};
  const std::string_view text = file.tree->source();
  const std::string release = joined({finding.fix.receiver, ".", finding.fix.release, "()"});
  switch (finding.kind) {
    case FindingKind::DeferredLock:
      return replaceMethod(finding, text, joined({"Defer ", release, " instead"}));
    case FindingKind::BadRelease:
      return replaceMethod(finding, text, joined({"Release with ", release, ", as it was taken"}));
    case FindingKind::Leak:
      return releaseBeforeReturns(finding, file);
    case FindingKind::DoubleLock:
      return releaseBeforeContinues(finding, file);
    case FindingKind::ReentrantCall:
    case FindingKind::RecursiveRLock:
    case FindingKind::LockOrder:
      return {};
  }
  return {};
}

}  // namespace varnel::fixes
