// Recognizing one call expression as a lock or unlock call, and rendering its receiver as text
// ("s.mu", "locks[...]", ".mu").
#include "analyzer/lock_call.h"

#include "storage/reused_buffers.h"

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

std::string_view ReceiverText::render(const syntax::Tree& tree, NodeId expr) {
  // Walk down the operand chain first, remembering the outer layers, then render from the
  // innermost operand outwards. A loop instead of recursion: the chain can be as long as the
  // text (a.b.c.d... with a million selectors).
  layers_.clear();
  NodeId inner = expr;
  for (;;) {
    NodeKind kind = tree.kind(inner);
    if (kind != NodeKind::SelectorExpr && kind != NodeKind::ParenExpr &&
        kind != NodeKind::IndexExpr) {
      break;
    }
    if (!tree.hasChildren(inner)) break;  // a broken text may leave a layer without operand
    layers_.push_back(inner);
    inner = tree.operand(inner);
  }

  // Anything but an identifier at the bottom (a call, a dereference, a literal...) renders
  // empty, but the layers around it still add their parts: p.get().mu gives ".mu".
  text_.clear();
  if (tree.kind(inner) == NodeKind::Ident) text_ = tree.text(inner);
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    switch (tree.kind(*layer)) {
      case NodeKind::SelectorExpr: {
        text_ += '.';
        NodeId name = tree.selectedName(*layer);
        if (name != tree.operand(*layer) && tree.kind(name) == NodeKind::Ident) {
          text_ += tree.text(name);
        }
        break;
      }
      case NodeKind::IndexExpr:
        text_ += "[...]";
        break;
      default:  // parentheses add nothing
        break;
    }
  }
  return text_;
}

void ReceiverText::releaseStorageOver(size_t keptBytes) {
  storage::releaseStorageOver(layers_, keptBytes);
  storage::releaseStorageOver(text_, keptBytes);
}

}  // namespace varnel::analyzer
