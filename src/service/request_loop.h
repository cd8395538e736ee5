// The request loop: reads request lines, decodes, analyzes, answers and logs each one before
// reading the next, and turns the end of the input into the exit status.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "analyzer/analyzer.h"
#include "service/line_reader.h"
#include "service/response_encoder.h"

namespace varnel::service {

// The three standard streams as the loop sees them.
struct Streams {
  ByteSource in;
  OutputSink out;
  std::function<void(std::string_view)> err;  // unbuffered; failures ignored
};

// The analysis of one source text: (file name, source text, the loop's workspace) -> scopes or
// an error. The workspace lives as long as the loop, so each request reuses the storage of the
// last (see analyzer::Workspace).
using Analysis =
    std::function<analyzer::FileScopes(std::string_view, std::string_view, analyzer::Workspace&)>;

// Runs until the input ends (returns 0) or reading it fails or meets an over-long line
// (returns 1 after logging the reason).
int runRequestLoop(const Streams& streams, const Analysis& analyze);

}  // namespace varnel::service
