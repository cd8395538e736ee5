// The functions of a parsed file, in the order both analyses visit them. Internal to
// src/analyzer.
#pragma once

#include <span>
#include <vector>

#include "syntax/tree.h"

namespace varnel::analyzer {

// Every function declaration and function literal of the tree, in the order their texts begin
// (into `functions`, cleared first): an enclosing function before the literals inside it.
void functionsInTextOrder(const syntax::Tree& tree, std::vector<syntax::NodeId>& functions);

// The top-level declaration holding `function` (itself when it is one), among `declarations`,
// the root's children in order.
syntax::NodeId topLevelHolding(const syntax::Tree& tree, std::span<const syntax::NodeId> declarations,
                               syntax::NodeId function);

}  // namespace varnel::analyzer
