#include "analyzer/file_functions.h"

#include <algorithm>

namespace varnel::analyzer {

void functionsInTextOrder(const syntax::Tree& tree, std::vector<syntax::NodeId>& functions) {
  functions.clear();
  // One pass over the node array finds them in post-order: the literals inside a function
  // before it. Ordering by where each subtree starts, the larger subtree first on a tie, turns
  // that into pre-order.
  for (const syntax::Node& node : tree.nodes()) {
    if (node.kind() == syntax::NodeKind::FuncDecl || node.kind() == syntax::NodeKind::FuncLit)
      functions.push_back(static_cast<syntax::NodeId>(&node - tree.nodes().data()));
  }
  const auto beginsBefore = [&](syntax::NodeId a, syntax::NodeId b) {
    if (tree.subtreeBegin(a) != tree.subtreeBegin(b))
      return tree.subtreeBegin(a) < tree.subtreeBegin(b);
    return tree.subtreeSize(a) > tree.subtreeSize(b);
  };
  // Without literals inside functions, post-order already is text order: most files.
  if (!std::is_sorted(functions.begin(), functions.end(), beginsBefore))
    std::sort(functions.begin(), functions.end(), beginsBefore);
}

syntax::NodeId topLevelHolding(const syntax::Tree& tree, std::span<const syntax::NodeId> declarations,
                               syntax::NodeId function) {
  // The declarations' subtrees follow each other in the node array: the one holding
  // `function` is the first that ends at or after it.
  const auto holder = std::lower_bound(declarations.begin(), declarations.end(), function);
  return holder != declarations.end() && tree.subtreeBegin(*holder) <= function ? *holder
                                                                                : function;
}

}  // namespace varnel::analyzer
