// Depth-first walk over a subtree: a node before its children, children in source order. The
// visitor returns whether to descend into the node's children. Iterative, so the deepest tree
// the parser builds cannot exhaust the stack.
#pragma once

#include <vector>

#include "tree.h"

namespace varnel::syntax {

enum class Visit : bool { Skip, Descend };

// `scratch` is a work stack the caller may reuse across walks to save allocations.
template <class Visitor>
void walk(const Tree& tree, NodeId from, Visitor&& visit, std::vector<NodeId>& scratch) {
  scratch.clear();
  scratch.push_back(from);
  while (!scratch.empty()) {
    NodeId id = scratch.back();
    scratch.pop_back();
    if (visit(id) == Visit::Skip) continue;
    // Children sit just below their parent, the last one first; pushing them in that order
    // leaves the first child on top.
    NodeId first = tree.subtreeBegin(id);
    for (NodeId child = id; child > first;) {
      --child;
      scratch.push_back(child);
      child = tree.subtreeBegin(child);
    }
  }
}

template <class Visitor>
void walk(const Tree& tree, NodeId from, Visitor&& visit) {
  std::vector<NodeId> scratch;
  walk(tree, from, visit, scratch);
}

}  // namespace varnel::syntax
