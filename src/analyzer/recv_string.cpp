// Rendering a receiver expression as text ("s.mu", "locks[...]", ".mu").
#include "analyzer/analyzer.h"
#include "analyzer/lock_call.h"
#include "storage/reused_buffers.h"

namespace varnel::analyzer {

using syntax::NodeId;
using syntax::NodeKind;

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

std::string recvString(const syntax::Tree& tree, NodeId expr) {
  ReceiverText text;
  return std::string(text.render(tree, expr));
}

}  // namespace varnel::analyzer
