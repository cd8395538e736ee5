#include "service/request_loop.h"

#include <string>
#include <utility>

#include "service/request_decoder.h"
#include "storage/reused_buffers.h"

namespace varnel::service {
namespace {

// Writes log lines to standard error: the pieces of each are joined in one reused buffer, so
// that the line goes out in one write and costs no allocation.
class Log {
 public:
  explicit Log(const std::function<void(std::string_view)>& err) : err_(err) {}

  template <typename... Pieces>
  void operator()(const Pieces&... pieces) {
    line_.clear();
    (line_.append(pieces), ...);
    err_(line_);
  }

  void releaseStorageOver(size_t keptBytes) { storage::releaseStorageOver(line_, keptBytes); }

 private:
  const std::function<void(std::string_view)>& err_;
  std::string line_;
};

}  // namespace

int runRequestLoop(const Streams& streams, const Analysis& analyze) {
  streams.err("Varnel Go daemon starting up...\n");
  LineReader reader(streams.in);
  ResponseWriter writer(streams.out);
  Request request;
  RequestDecoder decoder;
  Response response;
  analyzer::Workspace workspace;
  Log log(streams.err);
  // Once a line has been handled, nothing of it is needed any more but the request record:
  // what an outsized request grew is freed then, rather than kept for the rest of the session.
  // (The line reader's buffer is the exception: it grows up to kMaxLineBuffer and keeps its
  // size.)
  const auto freeOutsizedStorage = [&] {
    response.Scopes.reset();
    workspace.releaseStorageOver(storage::kKeptBufferBytes);
    decoder.releaseStorageOver(storage::kKeptBufferBytes, request);
    writer.releaseStorageOver(storage::kKeptBufferBytes);
    storage::releaseStorageOver(response.ID, storage::kKeptBufferBytes);
    storage::releaseStorageOver(response.File, storage::kKeptBufferBytes);
    log.releaseStorageOver(storage::kKeptBufferBytes);
  };

  while (const std::optional<std::span<char>> line = reader.next()) {
    if (std::optional<std::string> rejected = decoder.decode(*line, request)) {
      log("JSON unmarshal error: ", *rejected, "\n");
      freeOutsizedStorage();
      continue;
    }
    log("Processing request ", request.ID, " for ", request.File, "\n");

    analyzer::FileScopes result = analyze(request.File, request.Content, workspace);
    response.ID = request.ID;
    response.File = request.File;
    response.Scopes = std::move(result.scopes);
    response.Error.clear();
    if (result.error) {
      response.Scopes.reset();
      response.Error = std::move(*result.error);
      log("Process file error: ", response.Error, "\n");
    } else {
      const size_t count = response.Scopes ? response.Scopes->size() : 0;
      log("Successfully processed file. Found ", std::to_string(count), " scopes.\n");
    }

    const std::string_view failure = writer.write(response);
    if (!failure.empty()) log("JSON encode error: ", failure, "\n");
    freeOutsizedStorage();
  }

  if (!reader.failed()) return 0;
  log("stdin scanner error: ", reader.error(), "\n");
  return 1;
}

}  // namespace varnel::service
