// The pairing's steps on one call, for the tests (see pairing_steps.h).
#include "analyzer/pairing_steps.h"

#include "analyzer/lock_call.h"

namespace varnel::analyzer {

using syntax::NodeId;

std::optional<lockEvent> extractLockEvent(const syntax::LineTable& lines, const syntax::Tree& tree,
                                          NodeId call, bool isDefer) {
  const std::optional<LockCall> recognised = recognizeLockCall(tree, call, isDefer);
  if (!recognised) return std::nullopt;
  lockEvent event;
  event.pos = recognised->pos;
  event.line = lines.line(event.pos);
  event.varName = recvString(tree, recognised->receiver);
  event.isLock = recognised->method().isLock;
  event.isDefer = isDefer;
  event.lockType = recognised->method().lockType;
  return event;
}

std::string recvString(const syntax::Tree& tree, NodeId expr) {
  ReceiverText text;
  return std::string(text.render(tree, expr));
}

}  // namespace varnel::analyzer
