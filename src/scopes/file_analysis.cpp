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
  return "file too large to analyse (" + std::to_string(bytes) + " bytes; at most " +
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

// Replaces the result's scopes with the flow-following regions of the text just parsed into
// `workspace`, and lists its leaks.
void followFlow(std::string_view text, const analyzer::Workspace& workspace,
                const analyzer::LineNumbering& numbering, FileResult& result) {
  result.scopes.reset();
  // Without an acquiring method's name the text holds no region, and may not have been parsed.
  if (text.find(analyzer::kAcquisitionMark) == std::string_view::npos) return;
  analyzer::FlowWorkspace flow;
  const analyzer::FileRegions found =
      analyzer::heldRegionsOfTree(workspace.parse.lines, numbering, workspace.parse.tree, flow);
  if (found.regions.empty()) return;
  result.scopes.emplace();
  for (const analyzer::HeldRegion& region : found.regions)
    result.scopes->push_back(analyzer::spanOf(region));
  for (const analyzer::LockLeak& leak : found.leaks) {
    const analyzer::HeldRegion& region = found.regions[leak.region];
    result.leaks.push_back(
        {region.AcquireLine, leak.returnLine, analyzer::describeLeak(region, leak)});
  }
}

}  // namespace

SourceRead readSource(const FileTask& task, std::string& buffer) {
  if (!task.error.empty()) return {0, task.error};
  try {
    const platform::FileRead read =
        platform::readWholeFile(task.path, syntax::kMaxSourceBytes, buffer);
    switch (read.outcome) {
      case platform::FileRead::Outcome::read:
        return {static_cast<size_t>(read.size), {}};
      case platform::FileRead::Outcome::tooLarge:
        return {0, tooLarge(read.size)};
      case platform::FileRead::Outcome::failed:
        return {0, read.error};
    }
  } catch (const std::exception&) {
    // Only allocation can throw here (std::bad_alloc, std::length_error): give back whatever
    // the buffer holds and report the file.
    std::string().swap(buffer);
  }
  return {0, std::string(kOutOfMemory)};
}

FileResult analyseSource(const FileTask& task, std::string_view text,
                         analyzer::Workspace& workspace, const AnalysisChoices& choices) {
  FileResult result;
  try {
    result.bytes = text.size();
    analyzer::FileScopes analysed = analyzer::processFile(task.displayPath, text, workspace,
                                                          choices.lockFree, choices.numbering);
    if (analysed.error) result.error = *analysed.error;
    result.scopes = std::move(analysed.scopes);
    result.syntaxErrors = analysed.syntaxErrors;
    if (analysed.firstSyntaxError) {
      result.firstSyntaxError = locate(*analysed.firstSyntaxError, text, workspace.parse.lines);
    }
    if (choices.source == ScopeSource::flowFollowing)
      followFlow(text, workspace, choices.numbering, result);
  } catch (const std::exception&) {
    // Only allocation can throw here. The storage may be half-filled: start the next file
    // afresh.
    workspace = {};
    result = {};
    result.error = std::string(kOutOfMemory);
  }
  workspace.releaseStorageOver(storage::kKeptBufferBytes);
  return result;
}

}  // namespace varnel::scopes
