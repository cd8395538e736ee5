// The syntax tree of one Go source text, stored flat: nodes sit in one array in post-order
// (children before their parent, children in source order), each knowing the size of its
// subtree. Indices replace pointers; a child of node n lies in [n - subtreeSize + 1, n).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "token.h"

namespace varnel::syntax {

using NodeId = uint32_t;

// The kinds of node, one row each in node_kinds.def (which says what children each has).
enum class NodeKind : uint8_t {
#define VARNEL_NODE_KIND(Name) Name,
#include "node_kinds.def"
};

// The names of the kinds, indexed by NodeKind: those tree dumps print (see nodeKindName).
inline constexpr auto kNodeKindNames = std::to_array<std::string_view>({
#define VARNEL_NODE_KIND(Name) #Name,
#include "node_kinds.def"
});

inline constexpr size_t kNodeKinds = kNodeKindNames.size();

// One node, 12 bytes: a text of one node per byte (the densest well-formed Go) keeps its tree
// within twelve bytes per byte of text. The kind and the subtree size share one word; a subtree
// of kLargeSubtree nodes or more (only in texts of tens of megabytes) stores kLargeSubtree there
// and its exact size in the tree's table of large subtrees.
class Node {
 public:
  static constexpr int kKindBits = 6;
  static constexpr uint32_t kLargeSubtree = (uint32_t{1} << (32 - kKindBits)) - 1;

  Node() = default;
  // A subtree size of kLargeSubtree or more is stored as kLargeSubtree.
  constexpr Node(NodeKind kind, Pos start, Pos end, uint32_t subtreeSize)
      : start(start), end(end), kindAndSize_(pack(kind, subtreeSize)) {}

  NodeKind kind() const { return static_cast<NodeKind>(kindAndSize_ & kKindMask); }
  void setKind(NodeKind kind) { kindAndSize_ = pack(kind, packedSubtreeSize()); }
  // This node and all its descendants, exact below kLargeSubtree (see Tree::subtreeSize).
  uint32_t packedSubtreeSize() const { return kindAndSize_ >> kKindBits; }
  void setPackedSubtreeSize(uint32_t size) { kindAndSize_ = pack(kind(), size); }

  Pos start;  // first byte of the node's first token
  Pos end;    // one past its last byte

 private:
  static constexpr uint32_t kKindMask = (uint32_t{1} << kKindBits) - 1;
  static constexpr uint32_t pack(NodeKind kind, uint32_t size) {
    return (size < kLargeSubtree ? size : kLargeSubtree) << kKindBits | static_cast<uint32_t>(kind);
  }

  uint32_t kindAndSize_;
};
static_assert(sizeof(Node) == 12);
static_assert(kNodeKinds <= (size_t{1} << Node::kKindBits), "every node kind fits the kind bits");

// The exact size of a subtree of Node::kLargeSubtree nodes or more, by its root.
struct LargeSubtree {
  NodeId id;
  uint32_t size;
};
// Ordered by id, at most one entry per node.
using LargeSubtrees = std::vector<LargeSubtree>;

// The exact size of the large subtree rooted at `id`, or 0 when `large` does not hold it.
uint32_t exactLargeSubtreeSize(const LargeSubtrees& large, NodeId id);
// The subtree size of node `id` of `nodes`, looking up a large one in `large`.
inline uint32_t subtreeSizeOf(std::span<const Node> nodes, const LargeSubtrees& large, NodeId id) {
  const uint32_t packed = nodes[id].packedSubtreeSize();
  return packed < Node::kLargeSubtree ? packed : exactLargeSubtreeSize(large, id);
}
// Sets the subtree size of node `id`, keeping `large` in step.
void setSubtreeSize(std::span<Node> nodes, LargeSubtrees& large, NodeId id, uint32_t size);

class Tree {
 public:
  Tree() = default;
  Tree(std::string_view src, std::vector<Node> nodes, LargeSubtrees large = {})
      : src_(src), nodes_(std::move(nodes)), large_(std::move(large)) {}

  // Empties the tree and hands over its node storage, for the next tree to reuse.
  std::vector<Node> takeNodes() {
    src_ = {};
    large_.clear();
    return std::exchange(nodes_, {});
  }

  std::string_view source() const { return src_; }
  std::span<const Node> nodes() const { return nodes_; }
  const Node& node(NodeId id) const { return nodes_[id]; }
  NodeKind kind(NodeId id) const { return nodes_[id].kind(); }
  // This node and all its descendants.
  uint32_t subtreeSize(NodeId id) const { return subtreeSizeOf(nodes_, large_, id); }

  // The File node: always the last one.
  NodeId root() const { return static_cast<NodeId>(nodes_.size() - 1); }

  // Source text of a node (the name of an Ident).
  std::string_view text(NodeId id) const {
    return src_.substr(nodes_[id].start, nodes_[id].end - nodes_[id].start);
  }

  bool hasChildren(NodeId id) const { return nodes_[id].packedSubtreeSize() > 1; }
  // The first node of a subtree in the array (its leftmost, deepest descendant): the subtree of
  // `id` is the range [subtreeBegin(id), id].
  NodeId subtreeBegin(NodeId id) const { return id + 1 - subtreeSize(id); }
  // Last and first child; the node must have children. lastChild is O(1), firstChild costs one
  // step per child.
  NodeId lastChild(NodeId id) const { return id - 1; }
  NodeId firstChild(NodeId id) const;
  // The children in source order.
  void children(NodeId id, std::vector<NodeId>& out) const;

  // Kind-specific views used by the analysis.
  std::optional<NodeId> funcBody(NodeId funcDeclOrLit) const;  // the body Block, if any
  NodeId operand(NodeId selectorParenIndexOrCall) const {
    return firstChild(selectorParenIndexOrCall);
  }
  NodeId selectedName(NodeId selector) const { return lastChild(selector); }  // an Ident

 private:
  std::string_view src_;
  std::vector<Node> nodes_;
  LargeSubtrees large_;
};

// A readable dump for tests: "(File (Ident p) (FuncDecl (Ident f) (FuncType (FieldList)) ...))".
// Idents and BasicLits show their text. Iterative: safe on the deepest trees.
std::string dumpTree(const Tree& tree);
std::string_view nodeKindName(NodeKind kind);

// Checks the tree's shape, for tests and fuzzers: the File last and covering every node, every
// node inside the text, children tiling their parent's range of the array, lying inside their
// parent and following each other in the text. Empty when all holds, else the first fault.
std::string findTreeFault(const Tree& tree);

}  // namespace varnel::syntax
