// processFile's pairing taken one step at a time: recognizing one call, rendering a receiver,
// pairing one function body, merging a list of scopes. The programs use processFile; the tests
// use these to check it against a straightforward analysis built from the same steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/lock_scope.h"
#include "syntax/line_table.h"
#include "syntax/tree.h"

namespace varnel::analyzer {

// One recognised lock or unlock call.
struct lockEvent {
  syntax::Pos pos = 0;        // start of the call expression, i.e. of its receiver
  int64_t line = 0;           // line of pos, line directives applied
  std::string varName;        // receiver text
  bool isLock = false;        // takes (Lock, RLock) or releases (Unlock, RUnlock)
  bool isDefer = false;       // the call of a defer statement
  std::string_view lockType;  // "Lock" or "RLock"
};

// Renders a receiver expression as text: identifiers, selectors, parentheses and single
// indexes ("[...]"); every other expression renders empty. Iterative over any depth.
std::string recvString(const syntax::Tree& tree, syntax::NodeId expr);

// Recognises `call` (a CallExpr node) as a lock or unlock call. Returns nothing when it is not.
std::optional<lockEvent> extractLockEvent(const syntax::LineTable& lines, const syntax::Tree& tree,
                                          syntax::NodeId call, bool isDefer);

// Pairs the lock events of one function body into merged scopes. `funcEnd` is the end position
// of the function (the end of its body). Returns nothing when the body holds no lock event.
std::optional<std::vector<LockScope>> analyzeFunctionBody(const syntax::LineTable& lines,
                                                          const syntax::Tree& tree,
                                                          syntax::NodeId body, syntax::Pos funcEnd);

// Merges overlapping or touching scopes of the same lock; sorted by receiver text, lock type,
// start line.
std::vector<LockScope> mergeScopes(std::vector<LockScope> scopes);

}  // namespace varnel::analyzer
