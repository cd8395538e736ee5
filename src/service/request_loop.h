// The request loop: reads request lines, decodes, analyses, answers and logs each one before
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

// What each buffer reused from request to request keeps, at most, once its request has been
// answered. The storage a request needs grows with its text (about 2 bytes of nodes per byte
// of text; the decoder leaves the text in its line); with 4 MiB kept, every file of Go's
// standard library (the largest is 1.4 MB) is served by the storage of earlier ones, while a
// larger request frees what it grew as soon as it has been answered, instead of holding it for
// the rest of the session. (The line reader's buffer is the exception: it grows up to
// kMaxLineBuffer and keeps its size.) A bound of 1 MiB would hold less between requests but
// make the largest files fault their storage in afresh each time.
inline constexpr size_t kKeptBufferBytes = size_t{4} << 20;

// Runs until the input ends (returns 0) or reading it fails or meets an over-long line
// (returns 1 after logging the reason).
int runRequestLoop(const Streams& streams, const Analysis& analyse);

}  // namespace varnel::service
