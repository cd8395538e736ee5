#include "lsp/message_framing.h"

#include <algorithm>
#include <charconv>

#include "storage/reused_buffers.h"

namespace varnel::lsp {
namespace {

// Reads are at most this large; a body is read straight into a buffer of its size.
constexpr size_t kReadBytes = size_t{64} << 10;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

Incoming MessageReader::broken(std::string error) const {
  return {Incoming::Kind::Broken, {}, std::move(error)};
}

bool MessageReader::fill() {
  if (begin_ > 0 && (begin_ == end_ || buffer_.size() - end_ < kReadBytes)) {
    // Move the unread bytes to the front before reading after them.
    std::copy(buffer_.begin() + begin_, buffer_.begin() + end_, buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < kReadBytes) buffer_.resize(end_ + kReadBytes);
  const platform::ReadResult read = source_(std::span(buffer_).subspan(end_, kReadBytes));
  if (read.failed) {
    readError_ = "reading standard input failed: " + read.error;
    return false;
  }
  end_ += read.bytes;
  return read.bytes > 0;
}

std::optional<std::string> MessageReader::headerLine(std::string_view line, Header& header) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return "a header line without a colon: \"" + std::string(line.substr(0, 80)) + "\"";
  }
  if (!equalsIgnoringCase(trimBlanks(line.substr(0, colon)), "Content-Length")) return std::nullopt;
  if (header.length) return std::string("Content-Length is given twice");
  const std::string_view value = trimBlanks(line.substr(colon + 1));
  size_t length = 0;
  const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (error == std::errc::result_out_of_range || (error == std::errc() && length > kMaxBodyBytes)) {
    return "Content-Length " + std::string(value.substr(0, 80)) + " is more than the limit of " +
           std::to_string(kMaxBodyBytes) + " bytes";
  }
  if (value.empty() || error != std::errc() || stop != value.data() + value.size()) {
    return "Content-Length is not a decimal number: \"" + std::string(value.substr(0, 80)) + "\"";
  }
  header.length = length;
  return std::nullopt;
}

Incoming MessageReader::next() {
  if (buffer_.size() > storage::kKeptBufferBytes && end_ - begin_ < kReadBytes) {
    // The last body was large: give its storage back.
    buffer_ = std::string(buffer_, begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // The header section, line by line up to its empty line. Offsets are from begin_, which
  // reading more may move.
  Header header;
  size_t lineStart = 0;
  for (;;) {
    const std::string_view held(buffer_.data() + begin_, end_ - begin_);
    const size_t lf = held.find('\n', lineStart);
    if (lf == std::string_view::npos) {
      if (held.size() >= kMaxHeaderBytes) {
        return broken("the header section is longer than " + std::to_string(kMaxHeaderBytes) +
                      " bytes");
      }
      if (fill()) continue;
      if (!readError_.empty()) return broken(readError_);
      if (held.empty()) return {Incoming::Kind::EndOfInput, {}, {}};
      return broken("the input ended inside a message's header");
    }
    if (lf == lineStart || held[lf - 1] != '\r') {
      return broken("a header line does not end in \"\\r\\n\"");
    }
    const std::string_view line = held.substr(lineStart, lf - 1 - lineStart);
    lineStart = lf + 1;
    if (lineStart > kMaxHeaderBytes) {
      return broken("the header section is longer than " + std::to_string(kMaxHeaderBytes) +
                    " bytes");
    }
    if (line.empty()) break;
    if (auto error = headerLine(line, header)) return broken(std::move(*error));
  }
  if (!header.length) return broken("a message without a Content-Length header");
  const size_t length = *header.length;

  // The body.
  begin_ += lineStart;
  if (buffer_.size() < begin_ + length + kReadBytes) {
    // Room for the whole body at once, so that reading it never grows the buffer again.
    buffer_.erase(0, begin_);
    end_ -= begin_;
    begin_ = 0;
    buffer_.resize(std::max(buffer_.size(), length + kReadBytes));
  }
  while (end_ - begin_ < length) {
    if (fill()) continue;
    if (!readError_.empty()) return broken(readError_);
    return broken("the input ended inside a message's body (" + std::to_string(end_ - begin_) +
                  " of " + std::to_string(length) + " bytes)");
  }
  const std::string_view body(buffer_.data() + begin_, length);
  begin_ += length;
  return {Incoming::Kind::Message, body, {}};
}

bool MessageReader::holdsWholeMessage() const {
  const std::string_view held(buffer_.data() + begin_, end_ - begin_);
  const size_t headerEnd = held.find("\r\n\r\n");
  if (headerEnd == std::string_view::npos) return false;
  Header header;
  for (size_t start = 0; start < headerEnd + 2;) {
    const size_t lineEnd = held.find("\r\n", start);
    if (headerLine(held.substr(start, lineEnd - start), header)) return false;
    start = lineEnd + 2;
  }
  return header.length && held.size() - (headerEnd + 4) >= *header.length;
}

void appendFramedMessage(std::string& out, std::string_view body) {
  out += "Content-Length: ";
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
}

}  // namespace varnel::lsp
