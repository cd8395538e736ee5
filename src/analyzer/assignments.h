// Reading an assignment or a range clause from its children: which of them stand before its
// operator ("=", ":=", "op=", "= range", ":= range"). Used by the flow walk and the package view.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "syntax/tree.h"

namespace varnel::analyzer {

struct AssignedNames {
  size_t count = 0;       // the children before the operator
  bool declares = false;  // the operator is ":="
};

// `parts` are the children of an AssignStmt or RangeStmt, in order. The operator is where the
// text between two children holds "=" (or "range"); without one, every child but the last.
inline AssignedNames assignedNames(const syntax::Tree& tree, std::span<const syntax::NodeId> parts) {
  const std::string_view text = tree.source();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const syntax::Node& left = tree.node(parts[i]);
    const std::string_view between =
        text.substr(left.end, tree.node(parts[i + 1]).start - left.end);
    if (between.find('=') != std::string_view::npos ||
        between.find("range") != std::string_view::npos)
      return {i + 1, between.find(":=") != std::string_view::npos};
  }
  return {parts.empty() ? 0 : parts.size() - 1, false};
}

}  // namespace varnel::analyzer
