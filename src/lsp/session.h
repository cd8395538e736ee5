// A whole session over the standard streams: messages read and framed, handed to the server,
// its answers framed and written, until exit or until the input ends or breaks.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lsp/message_framing.h"

namespace varnel::lsp {

struct Streams {
  ByteSource in;
  // Writes all of the bytes at once; the failure's message, or an empty string.
  std::function<std::string(std::string_view)> out;
  std::function<void(std::string_view)> err;  // unbuffered; failures ignored
};

// Runs the session and returns the exit status: the exit notification's (0 after shutdown, 1
// without), or 1 when the input ends without it or its framing breaks (after a line on standard
// error saying why). Each message written is one write. Once writing fails, later messages are
// dropped (one line on standard error says so) while the session goes on to its end. Must run on
// a stack of syntax::kParseStackBytes.
int runSession(const Streams& streams);

}  // namespace varnel::lsp
