// A stream of request lines through the whole request loop, in process: the real line reader,
// decoder, analysis (processFile) and response writer, with standard output and standard error
// captured.
//
// Input layout: byte 0 holds options, byte 1 the size of each read (0: all at once), the rest
// is the byte stream on standard input.
//   bit 0 of the options: after the stream, the read fails instead of reporting the end;
//   bit 1: standard output fails from the write numbered by bits 2-4 on (sticky).
//
// Invariants:
// - every input line (LF-framed; a non-empty tail counts) is either rejected with one
//   "JSON unmarshal error: " log line, or logged as "Processing request <id> for <file>" and
//   then "Successfully processed file. Found <n> scopes." (the analysis never fails);
// - every response written is one line of valid JSON in the exact response shape, whose "id"
//   and "file" decode back (with the request decoder) to those of its "Processing request" line
//   and whose scopes are the ones the analysis returned, <n> of them, each well formed;
// - each processed request gets a response or, once output failed, a "JSON encode error: "
//   line, so the responses number the "Processing request" lines when output does not fail;
// - the exit status is 1 exactly when reading failed, after a "stdin scanner error: " line.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "fuzz_check.h"
#include "json_string_oracle.h"
#include "large_stack_runner.h"
#include "platform/platform.h"
#include "service/json_validator.h"
#include "service/request_decoder.h"
#include "service/request_loop.h"
#include "syntax/parser.h"
#include "utf8_oracle.h"

namespace varnel::fuzz {
namespace {

struct Options {
  bool readFails = false;
  bool outputFails = false;
  size_t failingWrite = 0;  // index of the first write that fails
  size_t chunk = 0;         // bytes per read; 0: as many as fit
};

// Lines as the host frames them: split at LF; a non-empty text after the last LF is one more.
size_t countLines(std::string_view stream) {
  size_t lines = 0;
  for (char c : stream) lines += c == '\n';
  return lines + (!stream.empty() && stream.back() != '\n');
}

// Reads the exact response shape, cursor by cursor.
class ResponseShape {
 public:
  explicit ResponseShape(std::string_view line) : line_(line) {}

  bool literal(std::string_view text) {
    if (line_.substr(at_, text.size()) != text) return false;
    at_ += text.size();
    return true;
  }
  bool string(std::string& out) {
    std::optional<std::string> value = readWrittenString(line_, at_);
    if (!value) return false;
    out = std::move(*value);
    return true;
  }
  // A line number: decimal digits without a sign or a leading zero.
  bool lineNumber(int64_t& out) {
    if (at_ >= line_.size() || line_[at_] == '0') return false;
    const auto [end, failure] =
        std::from_chars(line_.data() + at_, line_.data() + line_.size(), out);
    if (failure != std::errc() || line_[at_] == '-') return false;
    at_ = static_cast<size_t>(end - line_.data());
    return true;
  }
  bool boolean(bool& out) {
    out = literal("true");
    return out || literal("false");
  }
  bool scope(analyzer::LockScope& out, std::string& lockType) {
    return literal("{\"startLine\":") && lineNumber(out.StartLine) && literal(",\"endLine\":") &&
           lineNumber(out.EndLine) && literal(",\"varName\":") && string(out.VarName) &&
           literal(",\"lockType\":") && string(lockType) && literal(",\"isDefer\":") &&
           boolean(out.IsDefer) && literal("}");
  }
  bool atEnd() const { return at_ == line_.size(); }

 private:
  std::string_view line_;
  size_t at_ = 0;
};

void checkResponse(std::string_view written, std::string_view processingLog,
                   const analyzer::FileScopes& analyzed) {
  require(written.size() >= 2 && written.back() == '\n', "a response is one line ending in LF");
  const std::string_view line = written.substr(0, written.size() - 1);
  require(line.find('\n') == std::string_view::npos && line.find('\r') == std::string_view::npos,
          "a response holds no raw line break");
  require(!service::json::validate(line), "a response is valid JSON");

  service::Request echoed;
  std::string decodedInPlace(line);
  require(!service::RequestDecoder().decode(decodedInPlace, echoed),
          "a response decodes as a request record");
  require(processingLog == "Processing request " + echoed.ID + " for " + echoed.File + "\n",
          "a response carries the id and file of its request");

  ResponseShape shape(line);
  std::string id, file;
  require(shape.literal("{\"id\":") && shape.string(id) && shape.literal(",\"file\":") &&
              shape.string(file) && shape.literal(",\"scopes\":"),
          "a response starts with id, file, scopes");
  std::vector<analyzer::LockScope> scopes;
  if (!shape.literal("null")) {
    require(shape.literal("["), "scopes are null or an array");
    do {
      analyzer::LockScope scope;
      std::string lockType;
      require(shape.scope(scope, lockType),
              "a scope object has the five keys in order, lines from 1");
      require(lockType == "Lock" || lockType == "RLock", "a scope's lock type is Lock or RLock");
      scope.LockType = lockType == "Lock" ? "Lock" : "RLock";
      scopes.push_back(std::move(scope));
    } while (shape.literal(","));
    require(shape.literal("]"), "the scopes array closes");
  }
  require(shape.literal("}") && shape.atEnd(), "nothing follows the scopes without an error");
  require(id == echoed.ID && file == echoed.File,
          "the request decoder reads the id and file as written");

  const auto& expected = analyzed.scopes;
  require(!analyzed.error, "the analysis never fails");
  require(expected.has_value() == !scopes.empty(),
          "absent scopes are null, present ones not empty");
  if (!expected) return;
  require(expected->size() == scopes.size(), "every scope of the analysis is written");
  for (size_t i = 0; i < scopes.size(); ++i) {
    const analyzer::LockScope& want = (*expected)[i];
    const analyzer::LockScope& got = scopes[i];
    require(got.StartLine == want.StartLine && got.EndLine == want.EndLine &&
                got.LockType == want.LockType && got.IsDefer == want.IsDefer,
            "a written scope is the analyzed one");
    require(!isValidUtf8(want.VarName) || got.VarName == want.VarName,
            "a receiver text survives encoding");
    require(isValidUtf8(got.VarName), "a written receiver text is valid UTF-8");
  }
}

void run(Options options, std::string_view stream) {
  std::vector<std::string> log;
  std::vector<std::string> written;
  std::vector<analyzer::FileScopes> analyzed;  // what the analysis returned, request by request
  size_t writes = 0;
  size_t offset = 0;
  bool failureReported = false;

  const service::Streams streams{
      [&](std::span<char> buffer) -> platform::ReadResult {
        require(!failureReported, "no read after a failure");
        if (offset == stream.size()) {
          if (!options.readFails) return {};
          failureReported = true;
          return {0, true, "read /dev/stdin: input/output error"};
        }
        size_t n = std::min(buffer.size(), stream.size() - offset);
        if (options.chunk != 0) n = std::min(n, options.chunk);
        stream.copy(buffer.data(), n, offset);
        offset += n;
        return {n, false, {}};
      },
      [&](std::string_view bytes) -> std::string {
        if (options.outputFails && writes++ >= options.failingWrite)
          return "write /dev/stdout: broken pipe";
        written.emplace_back(bytes);
        return {};
      },
      [&](std::string_view bytes) { log.emplace_back(bytes); },
  };
  const auto analyze = [&](std::string_view file, std::string_view content,
                           analyzer::Workspace& workspace) {
    analyzed.push_back(analyzer::processFile(file, content, workspace));
    return analyzed.back();
  };
  static LargeStackRunner runner(syntax::kParseStackBytes);
  int status = -1;
  runner.run([&] { status = service::runRequestLoop(streams, analyze); });

  require(status == (options.readFails ? 1 : 0), "exit status 1 exactly when reading failed");
  require(!log.empty() && log.front() == "Varnel Go daemon starting up...\n",
          "the start-up line comes first");
  size_t at = 1;
  const auto next = [&](std::string_view prefix) {
    if (at < log.size() && log[at].starts_with(prefix)) return &log[at++];
    return static_cast<std::string*>(nullptr);
  };

  size_t lines = 0, processed = 0, responses = 0, encodeErrors = 0;
  while (at < log.size() && !log[at].starts_with("stdin scanner error: ")) {
    ++lines;
    if (next("JSON unmarshal error: ")) continue;
    const std::string* processing = next("Processing request ");
    require(processing != nullptr, "a line is rejected or processed");
    const analyzer::FileScopes& result = analyzed.at(processed++);
    const size_t count = result.scopes ? result.scopes->size() : 0;
    require(next("Successfully processed file. Found " + std::to_string(count) + " scopes.\n") !=
                nullptr,
            "a processed request logs its scope count");
    if (next("JSON encode error: ")) {
      ++encodeErrors;
      continue;
    }
    require(responses < written.size(), "a processed request without an encode error is answered");
    checkResponse(written[responses++], *processing, result);
  }
  require(lines == countLines(stream), "every input line is rejected or answered");
  require(processed == analyzed.size() && responses == written.size(),
          "no response without its request");
  require(options.outputFails || encodeErrors == 0, "writes fail only when output fails");
  if (options.readFails) {
    require(at + 1 == log.size() && log[at].starts_with("stdin scanner error: "),
            "a read failure is logged last");
  } else {
    require(at == log.size(), "nothing is logged after the last line");
  }
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  varnel::fuzz::Options options;
  options.readFails = (data[0] & 1) != 0;
  options.outputFails = (data[0] & 2) != 0;
  options.failingWrite = (data[0] >> 2) & 7;
  options.chunk = data[1];
  varnel::fuzz::run(options, std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  return 0;
}
