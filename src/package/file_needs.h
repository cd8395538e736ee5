// Which files of a package the checks need parsed. Every file that names an acquiring method
// ("Lock") is; a file without one matters only through what it declares: a type whose fields
// name a lock, a method or function the locking code calls (or that calls it), a package-level
// lock. So a file without "Lock" is parsed only when a name it declares is used by the files
// parsed so far, to a fixed point. What it declares is read line by line, as gofmt lays out a
// file (declarations start at the line's first column), without a parse: a file laid out
// otherwise may be left out, which costs the checks its declarations, never a wrong finding
// of its own (it has no acquisition).
#pragma once

#include <string_view>
#include <vector>

#include "syntax/tree.h"

namespace varnel::package {

// The package clause's name, from the line `package NAME`; empty when there is none.
std::string_view packageClause(std::string_view text);

// The names a file declares at the top level (functions, methods, types, variables), into
// `out` (cleared first).
void declaredNames(std::string_view text, std::vector<std::string_view>& out);

// Calls `visit` with the text of each identifier of the tree.
template <class Visit>
void forEachName(const syntax::Tree& tree, Visit&& visit) {
  for (const syntax::Node& node : tree.nodes()) {
    if (node.kind() == syntax::NodeKind::Ident)
      visit(tree.source().substr(node.start, node.end - node.start));
  }
}

}  // namespace varnel::package
