#include "scopes/file_analysis.h"

#include <string>

#include "platform/platform.h"
#include "syntax/buffer_trim.h"
#include "syntax/parser.h"

namespace varnel::scopes {
namespace {

// A worker keeps its buffers between files; after an unusually large file it gives the memory
// back, so one huge file does not keep a worker's footprint high for the rest of the run.
constexpr size_t kKeptBufferBytes = size_t{4} << 20;

std::string tooLarge(uint64_t bytes) {
  return "file too large to analyse (" + std::to_string(bytes) + " bytes; at most " +
         std::to_string(syntax::kMaxSourceBytes) + ")";
}

}  // namespace

FileResult analyseFile(const FileTask& task, WorkerBuffers& buffers) {
  std::string& buffer = buffers.text;
  FileResult result;
  if (!task.error.empty()) {
    result.error = task.error;
    return result;
  }
  try {
    const platform::FileRead read =
        platform::readWholeFile(task.path, syntax::kMaxSourceBytes, buffer);
    if (read.outcome == platform::FileRead::Outcome::tooLarge) result.error = tooLarge(read.size);
    if (read.outcome == platform::FileRead::Outcome::failed) result.error = read.error;
    if (read.outcome == platform::FileRead::Outcome::read) {
      result.bytes = buffer.size();
      analyzer::FileScopes analysed =
          analyzer::processFile(task.displayPath, buffer, buffers.workspace);
      if (analysed.error) result.error = *analysed.error;
      result.scopes = std::move(analysed.scopes);
      result.syntaxErrors = analysed.syntaxErrors;
    }
  } catch (const std::exception&) {
    // Only allocation can throw here (std::bad_alloc, std::length_error). The storage may be
    // half-filled: start the next file afresh.
    buffers = {};
    result = {};
    result.error = "file does not fit in memory";
  }
  syntax::releaseStorageOver(buffer, kKeptBufferBytes);
  buffers.workspace.releaseStorageOver(kKeptBufferBytes);
  return result;
}

}  // namespace varnel::scopes
