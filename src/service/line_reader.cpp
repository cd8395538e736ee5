#include "service/line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace varnel::service {

LineReader::LineReader(ByteSource source, size_t initialBuffer, size_t maxBuffer)
    : source_(std::move(source)),
      maxBuffer_(maxBuffer),
      buffer_(std::make_unique_for_overwrite<char[]>(initialBuffer)),
      capacity_(initialBuffer) {}

std::span<char> LineReader::takeLine(size_t length, size_t skip) {
  std::span<char> line(buffer_.get() + start_, length);
  if (!line.empty() && line.back() == '\r') line = line.first(length - 1);
  start_ += length + skip;
  scanned_ = start_;
  return line;
}

bool LineReader::makeRoom() {
  const size_t unread = end_ - start_;
  if (start_ > 0) {
    // Move the unfinished line to the front of the other buffer (once per kReadBytes of lines,
    // or per buffer fill), so that the lines handed out before it stay where they are.
    if (previousCapacity_ < capacity_) {
      previous_ = std::make_unique_for_overwrite<char[]>(capacity_);
      previousCapacity_ = capacity_;
    }
    std::memcpy(previous_.get(), buffer_.get() + start_, unread);
    std::swap(buffer_, previous_);
  } else {
    // The unread data fills the whole buffer: double it, up to the limit. No line handed out
    // since the last move is in it (start_ is 0), so it can go.
    if (capacity_ >= maxBuffer_) return false;
    capacity_ = capacity_ * 2 > maxBuffer_ ? maxBuffer_ : capacity_ * 2;
    auto larger = std::make_unique_for_overwrite<char[]>(capacity_);
    std::memcpy(larger.get(), buffer_.get(), unread);
    buffer_ = std::move(larger);
  }
  scanned_ -= start_;
  end_ = unread;
  start_ = 0;
  return true;
}

std::optional<std::span<char>> LineReader::next() {
  if (stopped_) return std::nullopt;
  for (;;) {
    if (scanned_ < end_) {
      const char* base = buffer_.get();
      if (const void* lf = std::memchr(base + scanned_, '\n', end_ - scanned_)) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - base);
        return takeLine(at - start_, 1);
      }
      scanned_ = end_;
    }
    const bool roomNeeded = end_ == capacity_ || start_ >= kReadBytes;
    if (end_ - start_ >= maxBuffer_ || (!inputDone_ && roomNeeded && !makeRoom())) {
      // The unread line fills the largest buffer and still has no LF: it is too long, and it
      // is dropped whatever follows.
      stopped_ = true;
      error_ =
          "line too long: " + std::to_string(maxBuffer_) + " bytes or more without a line feed";
      return std::nullopt;
    }
    if (inputDone_) {
      stopped_ = true;
      error_ = std::move(pendingError_);
      if (start_ < end_) return takeLine(end_ - start_, 0);
      return std::nullopt;
    }
    const size_t room = std::min(capacity_ - end_, kReadBytes);
    platform::ReadResult got = source_(std::span<char>(buffer_.get() + end_, room));
    end_ += std::min(got.bytes, room);
    if (got.failed) {
      inputDone_ = true;
      pendingError_ = got.error.empty() ? std::string("read failed") : std::move(got.error);
    } else if (got.bytes == 0) {
      inputDone_ = true;
    }
  }
}

}  // namespace varnel::service
