#include "lsp/session.h"

#include "lsp/document.h"
#include "lsp/server.h"
#include "storage/reused_buffers.h"

namespace varnel::lsp {

int runSession(const Streams& streams) {
  bool outputFailed = false;
  std::string framed;  // reused: a large answer's pages are not faulted in afresh each time
  const auto send = [&](std::string_view body) {
    if (outputFailed) return;
    framed.clear();
    appendFramedMessage(framed, body);
    const std::string failure = streams.out(framed);
    storage::releaseStorageOver(framed, storage::kKeptBufferBytes);
    if (failure.empty()) return;
    outputFailed = true;
    streams.err("varnel-go-lsp: writing standard output failed (" + failure +
                "); nothing more is written\n");
  };
  Server server({send, streams.err});
  MessageReader reader(streams.in);
  for (;;) {
    const Incoming incoming = reader.next();
    switch (incoming.kind) {
      case Incoming::Kind::EndOfInput:
        streams.err("varnel-go-lsp: the input ended without an exit notification\n");
        return 1;
      case Incoming::Kind::Broken:
        streams.err("varnel-go-lsp: " + incoming.error + "\n");
        return 1;
      case Incoming::Kind::Message:
        server.handle(incoming.body,
                      reader.holdsWholeMessage() ? Backlog::MessagesWaiting : Backlog::None);
        if (const std::optional<int> status = server.exitStatus()) return *status;
        break;
    }
  }
}

}  // namespace varnel::lsp
