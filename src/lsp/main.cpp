// varnel-go-lsp: a language server (LSP 3.17 over standard input and output) that shows where
// locks are held in Go code.
#include "lsp/session.h"
#include "platform/platform.h"
#include "syntax/parser.h"

int main() {
  using namespace varnel;
  platform::prepareStandardStreams();
  platform::prepareAllocator();  // before the session's thread allocates anything
  // The parser recurses once per nesting level, so the whole session runs on one thread with a
  // stack large enough for any input; this thread only waits for it.
  return platform::runWithLargeStack(syntax::kParseStackBytes, [] {
    const auto writeStdout = [](std::string_view bytes) {
      return platform::writeStdout(bytes).error;
    };
    return lsp::runSession({platform::readStdin, writeStdout, platform::writeStderr});
  });
}
