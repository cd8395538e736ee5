// Recognising one call expression as a lock or unlock call.
#include "analyzer/analyzer.h"
#include "analyzer/lock_call.h"

namespace varnel::analyzer {

using syntax::NodeId;
using syntax::NodeKind;

std::optional<LockCall> recognizeLockCall(const syntax::Tree& tree, NodeId call, bool isDefer) {
  if (tree.kind(call) != NodeKind::CallExpr || !tree.hasChildren(call)) return std::nullopt;

  // Only a plain selector counts: (mu.Lock)() and mu.Lock[T]() are not lock calls, and
  // neither is a plain function named Lock.
  NodeId fun = tree.firstChild(call);
  if (tree.kind(fun) != NodeKind::SelectorExpr || !tree.hasChildren(fun)) return std::nullopt;
  NodeId name = tree.selectedName(fun);
  NodeId receiver = tree.operand(fun);
  // A broken text may leave the selector without its name; then there is no method.
  if (name == receiver || tree.kind(name) != NodeKind::Ident) return std::nullopt;

  const std::string_view method = tree.text(name);
  for (uint8_t row = 0; row < kLockMethods.size(); ++row) {
    if (method != kLockMethods[row].name) continue;
    // The call starts with its receiver's first byte.
    return LockCall{tree.node(call).start, receiver, row, isDefer};
  }
  return std::nullopt;
}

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

}  // namespace varnel::analyzer
