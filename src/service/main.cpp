// varnel-go-daemon: answers lock-scope requests read line by line from standard input.
#include "analyzer/analyzer.h"
#include "platform/platform.h"
#include "service/request_loop.h"
#include "syntax/parser.h"

int main() {
  using namespace varnel;
  platform::prepareStandardStreams();
  platform::prepareAllocator();  // before the loop's thread allocates anything
  // The parser recurses once per nesting level, so the whole loop runs on one thread with a
  // stack large enough for any input; this thread only waits for it.
  return platform::runWithLargeStack(syntax::kParseStackBytes, [] {
    // Whatever way a write fails, the loop logs its message; a closed pipe is no different.
    const auto writeStdout = [](std::string_view bytes) {
      return platform::writeStdout(bytes).error;
    };
    const service::Streams streams{platform::readStdin, writeStdout, platform::writeStderr};
    return service::runRequestLoop(streams, [](std::string_view file, std::string_view content,
                                               analyzer::Workspace& workspace) {
      return analyzer::processFile(file, content, workspace);
    });
  });
}
