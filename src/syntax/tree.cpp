// Navigation over the flat post-order tree and its readable dump.
#include "syntax/tree.h"

#include <algorithm>

namespace varnel::syntax {

namespace {

constexpr auto kById = [](const LargeSubtree& entry, NodeId id) { return entry.id < id; };

}  // namespace

uint32_t exactLargeSubtreeSize(const LargeSubtrees& large, NodeId id) {
  auto at = std::lower_bound(large.begin(), large.end(), id, kById);
  // Only a hand-built tree can miss the entry; 0, an impossible size, lets findTreeFault say so.
  return at != large.end() && at->id == id ? at->size : 0;
}

void setSubtreeSize(std::span<Node> nodes, LargeSubtrees& large, NodeId id, uint32_t size) {
  nodes[id].setPackedSubtreeSize(size);
  auto at = std::lower_bound(large.begin(), large.end(), id, kById);
  const bool listed = at != large.end() && at->id == id;
  if (size >= Node::kLargeSubtree) {
    if (listed) {
      at->size = size;
    } else {
      large.insert(at, {id, size});
    }
  } else if (listed) {
    large.erase(at);
  }
}

NodeId Tree::firstChild(NodeId id) const {
  NodeId begin = subtreeBegin(id);
  NodeId child = lastChild(id);
  // Step back over the later siblings until the one whose subtree opens the parent's.
  while (subtreeBegin(child) != begin) child = subtreeBegin(child) - 1;
  return child;
}

void Tree::children(NodeId id, std::vector<NodeId>& out) const {
  out.clear();
  NodeId begin = subtreeBegin(id);
  for (NodeId child = id; child > begin;) {
    --child;
    out.push_back(child);
    child = subtreeBegin(child);
  }
  std::reverse(out.begin(), out.end());
}

std::optional<NodeId> Tree::funcBody(NodeId funcDeclOrLit) const {
  if (!hasChildren(funcDeclOrLit)) return std::nullopt;
  NodeId last = lastChild(funcDeclOrLit);
  if (kind(last) != NodeKind::Block) return std::nullopt;
  return last;
}

std::string_view nodeKindName(NodeKind kind) {
  auto index = static_cast<size_t>(kind);
  return index < kNodeKindNames.size() ? kNodeKindNames[index] : std::string_view{"?"};
}

std::string dumpTree(const Tree& tree) {
  std::string out;
  if (tree.nodes().empty()) return out;
  // A work stack of nodes still to open; kClose marks where a node's ")" goes.
  constexpr NodeId kClose = ~NodeId{0};
  std::vector<NodeId> work{tree.root()};
  while (!work.empty()) {
    NodeId id = work.back();
    work.pop_back();
    if (id == kClose) {
      out += ')';
      continue;
    }
    if (!out.empty() && out.back() != '(') out += ' ';
    out += '(';
    out += nodeKindName(tree.kind(id));
    if (tree.kind(id) == NodeKind::Ident || tree.kind(id) == NodeKind::BasicLit) {
      out += ' ';
      out += tree.text(id);
    }
    work.push_back(kClose);
    // Children from the last to the first, so that the first ends up on top of the stack.
    NodeId begin = tree.subtreeBegin(id);
    for (NodeId child = id; child > begin;) {
      --child;
      work.push_back(child);
      child = tree.subtreeBegin(child);
    }
  }
  return out;
}

std::string findTreeFault(const Tree& tree) {
  const auto nodes = tree.nodes();
  if (nodes.empty() || tree.kind(tree.root()) != NodeKind::File) return "no File node last";
  if (tree.subtreeSize(tree.root()) != nodes.size()) return "the File does not cover every node";
  const size_t textSize = tree.source().size();
  for (NodeId id = 0; id < nodes.size(); ++id) {
    const Node& node = nodes[id];
    const std::string where = std::string(nodeKindName(node.kind())) + " #" + std::to_string(id) +
                              " at " + std::to_string(node.start);
    if (node.start > node.end || node.end > textSize) return where + " lies outside the text";
    if (tree.subtreeSize(id) == 0 || tree.subtreeSize(id) > id + 1)
      return where + " has a bad subtree size";
    const NodeId begin = tree.subtreeBegin(id);
    const Node* following = nullptr;  // the next sibling in text order
    for (NodeId child = id; child > begin;) {
      --child;
      const Node& kid = nodes[child];
      if (tree.subtreeSize(child) == 0 || tree.subtreeSize(child) > child + 1 - begin) {
        return where + " has a child overrunning its subtree";
      }
      if (kid.start < node.start || kid.end > node.end) {
        return where + " does not cover its child " + std::string(nodeKindName(kid.kind()));
      }
      if (following != nullptr && kid.end > following->start) {
        return where + " has children out of text order";
      }
      following = &kid;
      child = tree.subtreeBegin(child);
    }
  }
  return {};
}

}  // namespace varnel::syntax
