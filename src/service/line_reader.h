// Splits a byte stream into request lines: LF-terminated, one CR before the LF (or before the end
// of input) removed, with a buffer that starts small and doubles up to a hard line-length limit.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace varnel::service {

// Where the bytes come from: one read into the (non-empty) span per call. Zero bytes without a
// failure is the end of input.
using ByteSource = std::function<platform::ReadResult(std::span<char>)>;

inline constexpr size_t kInitialLineBuffer = 65'536;
// A line (counting a CR before its LF) must be shorter than this.
inline constexpr size_t kMaxLineBuffer = 10'485'760;

class LineReader {
 public:
  explicit LineReader(ByteSource source, size_t initialBuffer = kInitialLineBuffer,
                      size_t maxBuffer = kMaxLineBuffer);

  // The next line, valid until the following call. Nothing once the input has ended or failed;
  // then failed() and error() tell which.
  std::optional<std::string_view> next();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Current buffer size; grows by doubling, never shrinks.
  size_t bufferSize() const { return capacity_; }

 private:
  // Makes room after the unread data: slides it to the front, or grows the buffer when it
  // already fills the whole of it. False when the line cannot fit under the limit.
  bool makeRoom();
  std::string_view takeLine(size_t length, size_t skip);

  ByteSource source_;
  size_t maxBuffer_;
  // Allocated with malloc, so that growing it can use realloc: glibc moves a large block to a
  // larger mapping by remapping its pages, instead of copying them into fresh ones that must
  // be faulted in. Never zero-filled.
  struct FreeBuffer {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char, FreeBuffer> buffer_;
  size_t capacity_;
  size_t start_ = 0;    // first unread byte
  size_t scanned_ = 0;  // bytes before this are known to hold no LF (start_ <= scanned_ <= end_)
  size_t end_ = 0;      // one past the last byte read
  bool inputDone_ = false;    // end of input or a read failure seen: no more reads
  bool stopped_ = false;      // nothing more to hand out
  std::string pendingError_;  // a read failure, reported once the buffered lines are handed out
  std::string error_;
};

}  // namespace varnel::service
