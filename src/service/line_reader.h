// Splits a byte stream into request lines: LF-terminated, one CR before the LF (or before the end
// of input) removed, with a buffer that starts small and doubles up to a hard line-length limit.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace varnel::service {

// Where the bytes come from: one read into the (non-empty) span per call. Zero bytes without a
// failure is the end of input.
using ByteSource = std::function<platform::ReadResult(std::span<char>)>;

inline constexpr size_t kInitialLineBuffer = 65'536;
// At most this much is read at once, and once the lines handed out fill this much of the buffer
// the unfinished rest moves to the front (of the other buffer). So the bytes of a request are
// still in the processor's cache (well inside its second level) when the line search, the
// decoder and the parser come to them, and a buffer grown for an outsized line uses only its
// first pages afterwards.
inline constexpr size_t kReadBytes = 256 * 1024;
// A line (counting a CR before its LF) must be shorter than this.
inline constexpr size_t kMaxLineBuffer = 10'485'760;

class LineReader {
 public:
  explicit LineReader(ByteSource source, size_t initialBuffer = kInitialLineBuffer,
                      size_t maxBuffer = kMaxLineBuffer);

  // The next line, in the reader's buffer and writable there (the request decoder unescapes
  // strings in place). Nothing once the input has ended or failed; then failed() and error()
  // tell which. A line stays in place until next() is called for the second time after it:
  // while the next line is handed out and decoded, a request record can still copy what it
  // kept of the line before.
  std::optional<std::span<char>> next();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Current buffer size; grows by doubling, never shrinks.
  size_t bufferSize() const { return capacity_; }

 private:
  // Makes room after the unread data: moves it to the front of the other buffer, or grows the
  // buffer when it already fills the whole of it. False when the line cannot fit under the limit.
  bool makeRoom();
  std::span<char> takeLine(size_t length, size_t skip);

  ByteSource source_;
  size_t maxBuffer_;
  // Not value-initialised: moves copy only the unread bytes and never zero-fill.
  std::unique_ptr<char[]> buffer_;
  // The buffer before the last move: it holds the lines handed out before the move, which must
  // stay intact for one more call. It takes the unread bytes at the next move, so the two swap
  // roles; allocated at the first move, and again once the buffer has grown past it.
  std::unique_ptr<char[]> previous_;
  size_t capacity_;
  size_t previousCapacity_ = 0;
  size_t start_ = 0;    // first unread byte
  size_t scanned_ = 0;  // bytes before this are known to hold no LF (start_ <= scanned_ <= end_)
  size_t end_ = 0;      // one past the last byte read
  bool inputDone_ = false;    // end of input or a read failure seen: no more reads
  bool stopped_ = false;      // nothing more to hand out
  std::string pendingError_;  // a read failure, reported once the buffered lines are handed out
  std::string error_;
};

}  // namespace varnel::service
