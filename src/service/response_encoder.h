// Encodes responses as compact JSON lines and hands each line to standard output in one write.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "service/wire_records.h"
#include "storage/reused_buffers.h"

namespace varnel::service {

// Appends the response as one compact JSON object with keys "id", "file", "scopes" (null when
// absent), "error" (only when not empty), followed by one line feed.
void appendResponseLine(std::string& out, const Response& response);

// Hands bytes to the output in one call; returns the failure's message, or an empty string.
using OutputSink = std::function<std::string(std::string_view)>;

// The JSON writer on standard output. Once a write fails it stays failed: it writes nothing
// more and every later response reports that first failure.
class ResponseWriter {
 public:
  explicit ResponseWriter(OutputSink sink) : sink_(std::move(sink)) {}

  // Encodes and writes one response line. Returns the failure's message, or an empty view.
  std::string_view write(const Response& response);

  // Frees the line buffer when it holds more than `keptBytes`.
  void releaseStorageOver(size_t keptBytes) { storage::releaseStorageOver(line_, keptBytes); }

 private:
  OutputSink sink_;
  std::string line_;  // reused for every response
  std::string failure_;
};

}  // namespace varnel::service
