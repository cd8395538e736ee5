// Placeholder until the parser is written: every text gives the empty file.
#include "syntax/parser.h"

namespace varnel::syntax {

ParseResult parseFile(std::string_view, std::string_view src, LineTable&, const ParseLimits&) {
  std::vector<Node> nodes{{NodeKind::File, 0, 0, 1}};
  return {Tree(src, std::move(nodes)), {}};
}

}  // namespace varnel::syntax
