#include "service/line_reader.h"

#include <cstring>
#include <new>
#include <utility>

namespace varnel::service {

namespace {

// realloc(bytes, size), failing as operator new does.
char* resized(char* bytes, size_t size) {
  void* larger = std::realloc(bytes, size);
  if (larger == nullptr) throw std::bad_alloc();
  return static_cast<char*>(larger);
}

}  // namespace

LineReader::LineReader(ByteSource source, size_t initialBuffer, size_t maxBuffer)
    : source_(std::move(source)),
      maxBuffer_(maxBuffer),
      buffer_(resized(nullptr, initialBuffer)),
      capacity_(initialBuffer) {}

std::string_view LineReader::takeLine(size_t length, size_t skip) {
  std::string_view line(buffer_.get() + start_, length);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  start_ += length + skip;
  scanned_ = start_;
  return line;
}

bool LineReader::makeRoom() {
  const size_t unread = end_ - start_;
  if (start_ > 0) {
    // Slide the unfinished line to the front; it is moved once per buffer fill, not per read.
    std::memmove(buffer_.get(), buffer_.get() + start_, unread);
  } else {
    // The unread data fills the whole buffer: double it, up to the limit (realloc keeps the
    // data).
    if (capacity_ >= maxBuffer_) return false;
    const size_t larger = capacity_ * 2 > maxBuffer_ ? maxBuffer_ : capacity_ * 2;
    char* const grown = resized(buffer_.get(), larger);  // on failure the block is still ours
    static_cast<void>(buffer_.release());                // realloc took it over
    buffer_.reset(grown);
    capacity_ = larger;
  }
  scanned_ -= start_;
  end_ = unread;
  start_ = 0;
  return true;
}

std::optional<std::string_view> LineReader::next() {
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
    if (end_ - start_ >= maxBuffer_ || (!inputDone_ && end_ == capacity_ && !makeRoom())) {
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
    platform::ReadResult got = source_(std::span<char>(buffer_.get() + end_, capacity_ - end_));
    end_ += got.bytes < capacity_ - end_ ? got.bytes : capacity_ - end_;
    if (got.failed) {
      inputDone_ = true;
      pendingError_ = got.error.empty() ? std::string("read failed") : std::move(got.error);
    } else if (got.bytes == 0) {
      inputDone_ = true;
    }
  }
}

}  // namespace varnel::service
