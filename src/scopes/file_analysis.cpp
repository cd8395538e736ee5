#include "scopes/file_analysis.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include "syntax/buffer_trim.h"
#include "syntax/parser.h"

namespace varnel::scopes {
namespace fs = std::filesystem;
namespace {

// A worker keeps its buffers between files; after an unusually large file it gives the memory
// back, so one huge file does not keep a worker's footprint high for the rest of the run.
constexpr size_t kKeptBufferBytes = size_t{4} << 20;

// The message of the error that just failed a C++ stream operation (the library sets errno).
std::string lastErrorMessage(std::string_view fallback) {
  if (errno == 0) return std::string(fallback);
  return std::generic_category().message(errno);
}

std::string tooLarge(uint64_t bytes) {
  return "file too large to analyse (" + std::to_string(bytes) + " bytes; at most " +
         std::to_string(syntax::kMaxSourceBytes) + ")";
}

// Reads the whole file into `buffer`. Returns the reason when it cannot.
std::string readFile(const fs::path& path, std::string& buffer) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return ec.message();
  if (fs::is_directory(status)) return "is a folder";
  if (!fs::is_regular_file(status)) return "not a regular file";
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return lastErrorMessage("cannot open");
  in.seekg(0, std::ios::end);
  const auto size = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  // Checked before anything is allocated: such a file is skipped at no cost.
  if (size > syntax::kMaxSourceBytes) return tooLarge(size);

  buffer.resize(static_cast<size_t>(size));
  in.read(buffer.data(), static_cast<std::streamsize>(size));
  size_t filled = static_cast<size_t>(in.gcount());
  // A file that grew since its size was taken: the rest is read too.
  constexpr size_t kPiece = size_t{1} << 16;
  while (in && in.peek() != std::ifstream::traits_type::eof()) {
    buffer.resize(filled + kPiece);
    in.read(buffer.data() + filled, kPiece);
    filled += static_cast<size_t>(in.gcount());
    if (filled > syntax::kMaxSourceBytes) return tooLarge(filled);
  }
  buffer.resize(filled);
  if (in.bad()) return lastErrorMessage("read error");
  return {};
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
    result.error = readFile(task.path, buffer);
    result.bytes = buffer.size();
    if (result.error.empty()) {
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
