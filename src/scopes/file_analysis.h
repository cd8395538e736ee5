// One file from disk to its lock scopes: read into a worker's reused buffer, then analysed as
// the daemon analyses the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "scopes/file_walk.h"

namespace varnel::scopes {

struct FileResult {
  std::optional<std::vector<analyzer::LockScope>> scopes;  // as processFile returns them
  size_t syntaxErrors = 0;
  uint64_t bytes = 0;  // bytes read
  std::string error;   // not empty: the file could not be read or analysed (reported, skipped)
};

// What one worker reuses from file to file: the text read and the analysis' storage.
struct WorkerBuffers {
  std::string text;
  analyzer::Workspace workspace;
};

// Reads the task's file into the worker's buffers and analyses it. Must run on a stack of
// syntax::kParseStackBytes. A file that cannot be read, that is longer than the parser can
// index, or that does not fit in memory gives a result with an error.
FileResult analyseFile(const FileTask& task, WorkerBuffers& buffers);

}  // namespace varnel::scopes
