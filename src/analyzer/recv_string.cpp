// Rendering a receiver expression as text ("s.mu", "locks[...]", ".mu").
#include <vector>

#include "analyzer/analyzer.h"

namespace varnel::analyzer {

using syntax::NodeId;
using syntax::NodeKind;

std::string recvString(const syntax::Tree& tree, NodeId expr) {
  // Walk down the operand chain first, remembering the outer layers, then render from the
  // innermost operand outwards. A loop instead of recursion: the chain can be as long as the
  // text (a.b.c.d... with a million selectors).
  std::vector<NodeId> layers;
  NodeId inner = expr;
  for (;;) {
    NodeKind kind = tree.kind(inner);
    if (kind != NodeKind::SelectorExpr && kind != NodeKind::ParenExpr &&
        kind != NodeKind::IndexExpr) {
      break;
    }
    if (!tree.hasChildren(inner)) break;  // a broken text may leave a layer without operand
    layers.push_back(inner);
    inner = tree.operand(inner);
  }

  // Anything but an identifier at the bottom (a call, a dereference, a literal...) renders
  // empty, but the layers around it still add their parts: p.get().mu gives ".mu".
  std::string text;
  if (tree.kind(inner) == NodeKind::Ident) text = tree.text(inner);
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    switch (tree.kind(*layer)) {
      case NodeKind::SelectorExpr: {
        text += '.';
        NodeId name = tree.selectedName(*layer);
        if (name != tree.operand(*layer) && tree.kind(name) == NodeKind::Ident) {
          text += tree.text(name);
        }
        break;
      }
      case NodeKind::IndexExpr:
        text += "[...]";
        break;
      default:  // parentheses add nothing
        break;
    }
  }
  return text;
}

}  // namespace varnel::analyzer
