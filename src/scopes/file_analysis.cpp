#include "scopes/file_analysis.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "storage/reused_buffers.h"
#include "syntax/parser.h"

namespace varnel::scopes {
namespace {

constexpr std::string_view kOutOfMemory = "file does not fit in memory";

std::string tooLarge(uint64_t bytes) {
  return "file too large to analyze (" + std::to_string(bytes) + " bytes; at most " +
         std::to_string(syntax::kMaxSourceBytes) + ")";
}

// The error's place in the text's own lines, the column counted in bytes from 1. As the Go
// toolchain counts them, a line feed that ends the text starts no line: an error at the end of
// such a text is on its last line, just past the line feed (where an editor can go).
SyntaxErrorAt locate(const syntax::SyntaxError& error, std::string_view text,
                     const syntax::LineTable& lines) {
  const size_t pos = std::min<size_t>(error.pos, text.size());
  const bool pastFinalLineFeed = pos == text.size() && text.ends_with('\n');
  const size_t onLine = pastFinalLineFeed ? pos - 1 : pos;
  const size_t lineStart = onLine == 0 ? 0 : text.rfind('\n', onLine - 1) + 1;  // npos + 1 is 0
  return {lines.physicalLine(static_cast<syntax::Pos>(onLine)),
          static_cast<int64_t>(pos - lineStart) + 1, error.message()};
}

size_t occurrences(std::string_view text, std::string_view mark) {
  size_t count = 0;
  for (size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1))
    ++count;
  return count;
}

// The syntax errors of the text just parsed into `workspace`.
void noteSyntaxErrors(std::string_view text, const analyzer::Workspace& workspace,
                      FileResult& result) {
  result.syntaxErrors = workspace.parse.errors.count();
  if (const auto first = analyzer::earliestSyntaxError(workspace.parse.errors))
    result.firstSyntaxError = locate(*first, text, workspace.parse.lines);
}

// The daemon's scopes: processFile's pairing.
void pairScopes(const FileTask& task, std::string_view text, analyzer::Workspace& workspace,
                const AnalysisChoices& choices, FileResult& result) {
  analyzer::FileScopes analyzed =
      analyzer::processFile(task.displayPath, text, workspace, choices.lockFree, choices.numbering);
  if (analyzed.error) result.error = *analyzed.error;
  result.scopes = std::move(analyzed.scopes);
  if (analyzed.syntaxErrors > 0) noteSyntaxErrors(text, workspace, result);
}

// One scope per acquisition from the flow-following regions. The regions come one function at
// a time, so only the scopes of the whole file are kept.
void followFlow(const FileTask& task, std::string_view text, Workspaces& workspaces,
                const AnalysisChoices& choices, FileResult& result) {
  const bool lockFree = text.find(analyzer::kAcquisitionMark) == std::string_view::npos;
  if (lockFree && choices.lockFree == analyzer::LockFreeTexts::Skipped) return;
  syntax::ParseBuffers& parse = workspaces.analysis.parse;
  syntax::parseFile(task.displayPath, text, parse);
  noteSyntaxErrors(text, workspaces.analysis, result);
  // Without an acquiring method's name the text holds no region.
  if (lockFree) return;
  // Each acquisition's method name holds the mark, and the shortest acquisition statement
  // ("a.Lock()" and its end) takes nine bytes: the lesser bound holds the scopes, so the list
  // grows once instead of copying itself as it doubles, and the pages it does not fill are
  // never touched.
  constexpr size_t kShortestAcquisitionBytes = 9;
  result.scopes.emplace().reserve(std::min(occurrences(text, analyzer::kAcquisitionMark),
                                           text.size() / kShortestAcquisitionBytes));
  analyzer::visitHeldRegions(parse.lines, choices.numbering, parse.tree, workspaces.flow,
                             [&](const analyzer::FunctionRegions& function) {
                               for (const analyzer::HeldRegion& region : function.regions)
                                 result.scopes->push_back(analyzer::spanOf(region));
                             });
  if (result.scopes->empty()) result.scopes.reset();
}

}  // namespace

SourceRead readSource(const FileTask& task, std::string& buffer) {
  if (!task.error.empty()) return {0, task.error};
  try {
    const platform::FileRead read =
        platform::readWholeFile(task.path, syntax::kMaxSourceBytes, buffer);
    switch (read.outcome) {
      case platform::FileRead::Outcome::Read:
        return {static_cast<size_t>(read.size), {}};
      case platform::FileRead::Outcome::TooLarge:
        return {0, tooLarge(read.size)};
      case platform::FileRead::Outcome::Failed:
        return {0, read.error};
    }
  } catch (const std::exception&) {
    // Only allocation can throw here (std::bad_alloc, std::length_error): give back whatever
    // the buffer holds and report the file.
    std::string().swap(buffer);
  }
  return {0, std::string(kOutOfMemory)};
}

FileResult analyzeSource(const FileTask& task, std::string_view text, Workspaces& workspaces,
                         const AnalysisChoices& choices) {
  FileResult result;
  try {
    result.bytes = text.size();
    if (choices.source == ScopeSource::FlowFollowing) {
      followFlow(task, text, workspaces, choices, result);
    } else {
      pairScopes(task, text, workspaces.analysis, choices, result);
    }
  } catch (const std::exception&) {
    // Only allocation can throw here. The storage may be half-filled: start the next file
    // afresh.
    workspaces = {};
    result = {};
    result.error = std::string(kOutOfMemory);
  }
  workspaces.analysis.releaseStorageOver(storage::kKeptBufferBytes);
  workspaces.flow.releaseStorageOver(storage::kKeptBufferBytes);
  return result;
}

}  // namespace varnel::scopes
