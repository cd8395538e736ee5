// Recognising one call expression as a lock or unlock call.
#include <array>

#include "analyzer/analyzer.h"

namespace varnel::analyzer {

using syntax::NodeId;
using syntax::NodeKind;

namespace {

struct LockMethod {
  std::string_view name;
  bool isLock;
  std::string_view lockType;
};

// Matched exactly, with case: TryLock, LOCK or lock are ordinary methods.
constexpr std::array<LockMethod, 4> kLockMethods{{
    {"Lock", true, "Lock"},
    {"Unlock", false, "Lock"},
    {"RLock", true, "RLock"},
    {"RUnlock", false, "RLock"},
}};

}  // namespace

std::optional<lockEvent> extractLockEvent(const syntax::LineTable& lines, const syntax::Tree& tree,
                                          NodeId call, bool isDefer) {
  if (tree.kind(call) != NodeKind::CallExpr || !tree.hasChildren(call)) return std::nullopt;

  // Only a plain selector counts: (mu.Lock)() and mu.Lock[T]() are not lock calls, and
  // neither is a plain function named Lock.
  NodeId fun = tree.firstChild(call);
  if (tree.kind(fun) != NodeKind::SelectorExpr || !tree.hasChildren(fun)) return std::nullopt;
  NodeId name = tree.selectedName(fun);
  NodeId receiver = tree.operand(fun);
  // A broken text may leave the selector without its name; then there is no method.
  if (name == receiver || tree.kind(name) != NodeKind::Ident) return std::nullopt;

  for (const LockMethod& method : kLockMethods) {
    if (tree.text(name) != method.name) continue;
    lockEvent event;
    event.pos = tree.node(call).start;  // the receiver's first byte
    event.line = lines.line(event.pos);
    event.varName = recvString(tree, receiver);
    event.isLock = method.isLock;
    event.isDefer = isDefer;
    event.lockType = method.lockType;
    return event;
  }
  return std::nullopt;
}

}  // namespace varnel::analyzer
