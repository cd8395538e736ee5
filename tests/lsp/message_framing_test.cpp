// MessageReader over in-memory input handed out in reads of every size: the bodies it finds,
// and the framing errors that end a session.
#include "lsp/message_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnel::lsp {
namespace {

std::string frameMessage(std::string_view body) {
  std::string framed;
  appendFramedMessage(framed, body);
  return framed;
}

// A source handing out `input` in reads of at most `readSize` bytes, then the end of input.
ByteSource chunked(std::string input, size_t readSize) {
  return [input = std::move(input), readSize, at = size_t{0}](std::span<char> buffer) mutable {
    const size_t n = std::min({readSize, buffer.size(), input.size() - at});
    std::copy_n(input.data() + at, n, buffer.data());
    at += n;
    return platform::ReadResult{n, false, {}};
  };
}

// What the reader gives for `input`: the bodies, then "end" or "broken: <reason>".
std::vector<std::string> readAll(const std::string& input, size_t readSize) {
  MessageReader reader(chunked(input, readSize));
  std::vector<std::string> got;
  for (;;) {
    const Incoming incoming = reader.next();
    if (incoming.kind == Incoming::Kind::EndOfInput) {
      got.emplace_back("end");
      return got;
    }
    if (incoming.kind == Incoming::Kind::Broken) {
      got.push_back("broken: " + incoming.error);
      return got;
    }
    got.emplace_back(incoming.body);
  }
}

TEST(MessageReader, FindsEachBodyWhateverTheReadSizes) {
  const std::string big(200'000, 'b');
  const std::string input = frameMessage("{}") + "content-length:3\r\n\r\nabc" +
                            "Content-Type: x\r\nCONTENT-LENGTH: \t0 \r\nX-Other: y\r\n\r\n" +
                            frameMessage(big) + frameMessage("\r\n\r\n");
  const std::vector<std::string> expected = {"{}", "abc", "", big, "\r\n\r\n", "end"};
  for (size_t readSize : {1, 2, 3, 7, 64, 4096, 1 << 20}) {
    EXPECT_EQ(readAll(input, readSize), expected) << readSize;
  }
}

TEST(MessageReader, FramingErrorsBreakTheSession) {
  struct Case {
    std::string input;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"\r\n{}", "a message without a Content-Length header"},
           {"Content-Length: \r\n\r\n", "Content-Length is not a decimal number: \"\""},
           {"Content-Length: +1\r\n\r\nx", "Content-Length is not a decimal number: \"+1\""},
           {"Content-Length: 67108865\r\n\r\n",
            "Content-Length 67108865 is more than the limit of 67108864 bytes"},
           {"Content-Length: 1\r\nContent-length: 1\r\n\r\nx", "Content-Length is given twice"},
           {"Content-Length: 1\n\r\nx", "a header line does not end in \"\\r\\n\""},
           {"\n", "a header line does not end in \"\\r\\n\""},
           {"Nonsense\r\n\r\n", "a header line without a colon: \"Nonsense\""},
           {"Content-Length: 5\r\n\r\nab",
            "the input ended inside a message's body (2 of 5 bytes)"},
           {"Content-Len", "the input ended inside a message's header"},
           {std::string(8192, 'h'), "the header section is longer than 8192 bytes"},
           {"X: " + std::string(8200, 'h') + "\r\n\r\n",
            "the header section is longer than 8192 bytes"},
       }) {
    for (size_t readSize : {1, 5, 1 << 16}) {
      const std::vector<std::string> got = readAll(frameMessage("first") + c.input, readSize);
      EXPECT_EQ(got, (std::vector<std::string>{"first", std::string("broken: ") + c.error}))
          << c.input.substr(0, 40) << " in reads of " << readSize;
    }
  }
}

TEST(MessageReader, AFailingReadBreaksTheSession) {
  MessageReader reader([](std::span<char>) { return platform::ReadResult{0, true, "EIO"}; });
  const Incoming incoming = reader.next();
  EXPECT_EQ(incoming.kind, Incoming::Kind::Broken);
  EXPECT_EQ(incoming.error, "reading standard input failed: EIO");
}

TEST(MessageReader, AnEmptyInputEndsCleanly) {
  EXPECT_EQ(readAll("", 1), std::vector<std::string>{"end"});
}

// What tells the server more messages are waiting: a whole message read already, behind the
// one handed out.
TEST(MessageReader, AWholeMessageReadAheadIsSeenAsWaiting) {
  struct Case {
    std::string after;  // the bytes read along with a first message
    bool waiting;
  };
  for (const Case& c : std::vector<Case>{
           {"", false},
           {frameMessage("{}"), true},
           {"content-length: 2\r\nContent-Type: x\r\n\r\n{}", true},
           {"Content-Length: 3\r\n\r\n{}", false},  // its body is not all there
           {"Content-Length: 2\r\n", false},         // nor its header section
           {"Content-Length: x\r\n\r\n{}", false},  // broken: next() will say so
       }) {
    MessageReader reader(chunked(frameMessage("[]") + c.after, 1 << 16));
    ASSERT_EQ(reader.next().body, "[]");
    EXPECT_EQ(reader.holdsWholeMessage(), c.waiting) << c.after;
  }
}

}  // namespace
}  // namespace varnel::lsp
