#include "scopes/file_analysis.h"

#include <string>

#include "platform/platform.h"
#include "syntax/buffer_trim.h"
#include "syntax/parser.h"

namespace varnel::scopes {
namespace {

constexpr std::string_view kOutOfMemory = "file does not fit in memory";

std::string tooLarge(uint64_t bytes) {
  return "file too large to analyse (" + std::to_string(bytes) + " bytes; at most " +
         std::to_string(syntax::kMaxSourceBytes) + ")";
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
                         analyzer::Workspace& workspace, analyzer::LockFreeTexts lockFree) {
  FileResult result;
  try {
    result.bytes = text.size();
    analyzer::FileScopes analysed =
        analyzer::processFile(task.displayPath, text, workspace, lockFree);
    if (analysed.error) result.error = *analysed.error;
    result.scopes = std::move(analysed.scopes);
    result.syntaxErrors = analysed.syntaxErrors;
  } catch (const std::exception&) {
    // Only allocation can throw here. The storage may be half-filled: start the next file
    // afresh.
    workspace = {};
    result = {};
    result.error = std::string(kOutOfMemory);
  }
  workspace.releaseStorageOver(kKeptBufferBytes);
  return result;
}

}  // namespace varnel::scopes
