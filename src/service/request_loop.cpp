#include "service/request_loop.h"

#include <string>
#include <utility>

#include "service/request_decoder.h"
#include "syntax/buffer_trim.h"

namespace varnel::service {
namespace {

// Concatenates the pieces of one log line so that it goes out in one write.
template <typename... Pieces>
std::string logLine(const Pieces&... pieces) {
  std::string line;
  (line.append(pieces), ...);
  return line;
}

}  // namespace

int runRequestLoop(const Streams& streams, const Analysis& analyse) {
  streams.err("Varnel Go daemon starting up...\n");
  LineReader reader(streams.in);
  ResponseWriter writer(streams.out);
  Request request;
  RequestDecoder decoder;
  Response response;
  analyzer::Workspace workspace;

  while (const std::optional<std::string_view> line = reader.next()) {
    if (std::optional<std::string> rejected = decoder.decode(*line, request)) {
      streams.err(logLine("JSON unmarshal error: ", *rejected, "\n"));
      continue;
    }
    streams.err(logLine("Processing request ", request.ID, " for ", request.File, "\n"));

    analyzer::FileScopes result = analyse(request.File, request.Content, workspace);
    response.ID = request.ID;
    response.File = request.File;
    response.Scopes = std::move(result.scopes);
    response.Error.clear();
    if (result.error) {
      response.Scopes.reset();
      response.Error = std::move(*result.error);
      streams.err(logLine("Process file error: ", response.Error, "\n"));
    } else {
      const size_t count = response.Scopes ? response.Scopes->size() : 0;
      streams.err(
          logLine("Successfully processed file. Found ", std::to_string(count), " scopes.\n"));
    }

    const std::string_view failure = writer.write(response);
    if (!failure.empty()) streams.err(logLine("JSON encode error: ", failure, "\n"));

    // The answer is out: nothing of this request is needed any more but the request record,
    // and what an outsized request grew is freed now rather than kept for the next.
    response.Scopes.reset();
    workspace.releaseStorageOver(kKeptBufferBytes);
    decoder.releaseStorageOver(kKeptBufferBytes);
    writer.releaseStorageOver(kKeptBufferBytes);
    syntax::releaseStorageOver(response.ID, kKeptBufferBytes);
    syntax::releaseStorageOver(response.File, kKeptBufferBytes);
  }

  if (!reader.failed()) return 0;
  streams.err(logLine("stdin scanner error: ", reader.error(), "\n"));
  return 1;
}

}  // namespace varnel::service
