// The base protocol's framing: each message is a header section (lines ending in "\r\n", an
// empty line last) followed by a body of exactly Content-Length bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace varnel::lsp {

// The largest body accepted: room for a 10 MB Go file with JSON's escaping.
inline constexpr size_t kMaxBodyBytes = size_t{64} << 20;
// The largest header section accepted, its empty line included.
inline constexpr size_t kMaxHeaderBytes = 8192;

// Where the messages come from: one read into the buffer given, as platform::readStdin does.
using ByteSource = std::function<platform::ReadResult(std::span<char>)>;

// What MessageReader::next found.
struct Incoming {
  enum class Kind {
    Message,     // `body` holds one Message's body
    EndOfInput,  // the input ended between two messages
    Broken,      // the framing cannot be followed any further (`error` says why)
  };
  Kind kind = Kind::Message;
  std::string_view body;  // valid until the next call of next()
  std::string error;
};

// Reads message after message. The header names are matched ignoring ASCII case; headers other
// than Content-Length and Content-Type are ignored. A missing, repeated or non-decimal
// Content-Length, a body past kMaxBodyBytes, a header section past kMaxHeaderBytes or a line
// in it without its "\r\n", the end of the input inside a message and a failing read all break
// the framing for good: nothing tells where the next message would start.
class MessageReader {
 public:
  explicit MessageReader(ByteSource source) : source_(std::move(source)) {}

  Incoming next();

  // Whether a whole message (its header section and the body its Content-Length announces) has
  // been read already, after the one next() gave last: the client has sent more.
  bool holdsWholeMessage() const;

 private:
  // Reads more input after the bytes held. False at the end of the input or on a failure
  // (then `readError_` says why).
  bool fill();
  Incoming broken(std::string error) const;

  // What the header section says.
  struct Header {
    std::optional<size_t> length;  // Content-Length
  };
  // Takes one header line (without its "\r\n") into `header`; the error that breaks the framing.
  static std::optional<std::string> headerLine(std::string_view line, Header& header);

  ByteSource source_;
  std::string buffer_;
  size_t begin_ = 0;  // the unread bytes are buffer_[begin_, end_)
  size_t end_ = 0;
  std::string readError_;
};

// Appends `body` framed as a message to `out`: its header and the body, to be written at once.
void appendFramedMessage(std::string& out, std::string_view body);

}  // namespace varnel::lsp
