#include "scopes/file_fixes.h"

#include <optional>

#include "fixes/apply.h"
#include "fixes/fixes.h"
#include "fixes/unified_diff.h"
#include "platform/platform.h"
#include "syntax/parser.h"

namespace varnel::scopes {

FileFixes fixFile(FixMode mode, const FileTask& task, std::string_view text, size_t syntaxErrors,
                  std::span<const package::Finding* const> findings,
                  std::span<const package::PackageFile> files) {
  FileFixes result;
  result.fixed.assign(findings.size(), false);
  if (mode == FixMode::None) return result;
  std::vector<fixes::TextEdit> edits;
  std::vector<size_t> withFix;
  for (size_t i = 0; i < findings.size(); ++i) {
    for (fixes::Fix& fix : fixes::fixesFor(*findings[i], files)) {
      if (fix.preference != fixes::Preference::Preferred) continue;
      edits.insert(edits.end(), fix.edits.begin(), fix.edits.end());
      withFix.push_back(i);
      break;
    }
  }
  if (withFix.empty()) return result;
  const auto leftAlone = [&](std::string_view why) {
    result.note = task.displayPath;
    result.note += ": not fixed: ";
    result.note += why;
    return result;
  };
  if (syntaxErrors > 0) return leftAlone("it does not parse cleanly");
  const std::optional<std::vector<fixes::TextEdit>> ordered = fixes::orderedEdits(std::move(edits));
  if (!ordered) return leftAlone("the fixes of its findings overlap");
  if (mode == FixMode::Diff) {
    result.diff = fixes::unifiedDiff(task.displayPath, text, *ordered);
  } else {
    std::string onDisk;
    const platform::FileRead read =
        platform::readWholeFile(task.path, syntax::kMaxSourceBytes, onDisk);
    if (read.outcome != platform::FileRead::Outcome::Read ||
        std::string_view(onDisk).substr(0, read.size) != text)
      return leftAlone("it changed since it was read");
    const std::string error =
        platform::replaceFileContents(task.path, fixes::applyEdits(text, *ordered));
    if (!error.empty()) return leftAlone(error);
  }
  for (size_t i : withFix) result.fixed[i] = true;
  return result;
}

}  // namespace varnel::scopes
