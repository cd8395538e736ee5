#include "service/line_reader.h"

#include <cstring>
#include <utility>

namespace varnel::service {

LineReader::LineReader(ByteSource source, size_t initialBuffer, size_t maxBuffer)
    : source_(std::move(source)), maxBuffer_(maxBuffer), buffer_(initialBuffer) {}

std::string_view LineReader::takeLine(size_t length, size_t skip) {
  std::string_view line(buffer_.data() + start_, length);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  start_ += length + skip;
  scanned_ = start_;
  return line;
}

bool LineReader::makeRoom() {
  if (start_ > 0) {
    // Slide the unfinished line to the front; it is moved once per buffer fill, not per read.
    const size_t unread = end_ - start_;
    std::memmove(buffer_.data(), buffer_.data() + start_, unread);
    scanned_ -= start_;
    end_ = unread;
    start_ = 0;
    return true;
  }
  if (buffer_.size() >= maxBuffer_) return false;
  buffer_.resize(buffer_.size() * 2 > maxBuffer_ ? maxBuffer_ : buffer_.size() * 2);
  return true;
}

std::optional<std::string_view> LineReader::next() {
  if (stopped_) return std::nullopt;
  for (;;) {
    if (scanned_ < end_) {
      const char* base = buffer_.data();
      if (const void* lf = std::memchr(base + scanned_, '\n', end_ - scanned_)) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - base);
        return takeLine(at - start_, 1);
      }
      scanned_ = end_;
    }
    if (end_ - start_ >= maxBuffer_ || (!inputDone_ && end_ == buffer_.size() && !makeRoom())) {
      // The unread line fills the largest buffer and still has no LF: it is too long, and it
      // is dropped whatever follows.
      stopped_ = true;
      error_ = "line too long: " + std::to_string(maxBuffer_) + " bytes or more without a line feed";
      return std::nullopt;
    }
    if (inputDone_) {
      stopped_ = true;
      error_ = std::move(pendingError_);
      if (start_ < end_) return takeLine(end_ - start_, 0);
      return std::nullopt;
    }
    platform::ReadResult got = source_(std::span<char>(buffer_.data() + end_, buffer_.size() - end_));
    end_ += got.bytes < buffer_.size() - end_ ? got.bytes : buffer_.size() - end_;
    if (got.failed) {
      inputDone_ = true;
      pendingError_ = got.error.empty() ? std::string("read failed") : std::move(got.error);
    } else if (got.bytes == 0) {
      inputDone_ = true;
    }
  }
}

}  // namespace varnel::service
