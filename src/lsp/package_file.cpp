/*
 * Keeps one Go file ready for the checks: both constructors end in indexLines, which scans the
 * text for its hash, the lock mark and a lone carriage return. The parse waits until tree is first
 * called, and the compact tree, line table and package name are then kept. Since text_,
 * lineStarts_ and packageName_ are views, the bytes under them must stay where they are.
 */
#include "lsp/package_file.h"

#include <algorithm>
#include <functional>

#include "analyzer/lock_call.h"

namespace varnel::lsp {
namespace {

// The parse reserves node storage well beyond what a text needs: a tree kept for long is
// copied out at its own size.
syntax::Tree compactCopy(const syntax::Tree& tree, std::string_view text) {
  const std::span<const syntax::Node> nodes = tree.nodes();
  std::vector<syntax::Node> kept(nodes.begin(), nodes.end());
  syntax::LargeSubtrees large;
  for (size_t id = 0; id < kept.size(); ++id) {
    // From kLargeSubtree up the packed size does not serve as the real one, so the true size goes
    // into the side list.
    if (kept[id].packedSubtreeSize() >= syntax::Node::kLargeSubtree) {
      const auto node = static_cast<syntax::NodeId>(id);
      large.push_back({node, tree.subtreeSize(node)});
    }
  }
  return syntax::Tree(text, std::move(kept), std::move(large));
}

std::string_view packageClauseName(const syntax::Tree& tree) {
  if (tree.nodes().empty() || !tree.hasChildren(tree.root())) return {};
  const syntax::NodeId name = tree.firstChild(tree.root());
  return tree.kind(name) == syntax::NodeKind::Ident ? tree.text(name) : std::string_view{};
}

}  // namespace

PackageFileText::PackageFileText(std::string text) : own_(std::move(text)) {
  // Shrinking may move the bytes, so text_ is taken only afterwards; the line starts follow the
  // same order.
  own_.shrink_to_fit();
  text_ = own_;
  computeLineStarts(text_, ownLineStarts_);
  ownLineStarts_.shrink_to_fit();
  lineStarts_ = ownLineStarts_;
  indexLines();
}

PackageFileText::PackageFileText(std::string_view text, std::span<const syntax::Pos> lineStarts,
                                 Viewing)
    : text_(text), lineStarts_(lineStarts) {
  indexLines();
}

void PackageFileText::indexLines() {
  textHash_ = std::hash<std::string_view>{}(text_);
  mayLock_ = text_.find(analyzer::kAcquisitionMark) != std::string_view::npos;
  for (size_t at = text_.find('\r'); at != std::string_view::npos; at = text_.find('\r', at + 1)) {
    if (at + 1 == text_.size() || text_[at + 1] != '\n') {
      loneCarriageReturn_ = true;
      break;
    }
  }
}

const syntax::Tree& PackageFileText::tree(syntax::ParseBuffers& buffers) {
  if (parsed_) return tree_;
  syntax::parseFile("", text_, buffers);
  lineTable_ = buffers.lines;
  tree_ = compactCopy(buffers.tree, text_);
  packageName_ = packageClauseName(tree_);
  parsed_ = true;
  return tree_;
}

uint64_t PackageFileText::editorLine(int64_t goLine) const {
  if (goLine < 1) return 0;
  const auto line = static_cast<uint64_t>(goLine - 1);
  if (!loneCarriageReturn_) return std::min<uint64_t>(line, lineStarts_.size() - 1);
  // The offset where the Go line starts, then the editor's line of that offset.
  size_t offset = 0;
  for (uint64_t skipped = 0; skipped < line; ++skipped) {
    const size_t feed = text_.find('\n', offset);
    if (feed == std::string_view::npos) break;
    offset = feed + 1;
  }
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return static_cast<uint64_t>(after - lineStarts_.begin() - 1);
}

}  // namespace varnel::lsp
