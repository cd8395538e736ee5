// The calls a function's summary follows: found by name first (cheap), then resolved through
// the declarations for the functions whose calls can reach a lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/declarations.h"
#include "package/function_scope.h"
#include "package/summaries.h"

namespace varnel::package {

// Whether a condition's text mentions one of the parameters, or a name that speaks of locking
// (`if !locked`, `if s.needLock`): then whether what it guards runs is its caller's choice.
bool callerChooses(std::string_view condition, const std::vector<Parameter>& parameters);

// The names a declaration's body calls functions and methods by (f of f(x), m of x.m(y)),
// outside its function literals and go statements, each once, into `names`.
void namesCalledBy(const syntax::Tree& tree, syntax::NodeId function,
                   std::vector<std::string_view>& names);

// Who calls each name, by the package's declaration: kept from one check of a package to the
// next, and changed for the declarations of an edited file only. Names are kept as hashes: two
// names of one hash count as one, which only makes collectRelevantCalls's superset larger.
class CallersByName {
 public:
  // `function` (an index in the package's declarations) calls these names (namesCalledBy),
  // instead of those it was said to call before.
  void set(uint32_t function, std::span<const std::string_view> names);
  void clear();
  // The declarations that call `name`, each once, in no particular order.
  std::span<const uint32_t> callersOf(std::string_view name) const;

 private:
  std::unordered_map<uint64_t, std::vector<uint32_t>> callers_;  // by the name's hash
  std::vector<std::vector<uint64_t>> names_;  // by function
};

// The declarations whose calls a summary needs: those that call, by name, a function whose
// summary takes or drops a lock (`direct`, `dropsDirect`), directly or through such calls.
std::vector<bool> collectRelevantCalls(const PackageDeclarations& declarations,
                                       const CallersByName& callers,
                                       const std::vector<FunctionSummary>& summaries);

// The calls of a declaration's body to the package's functions, into `calls`.
void collectCalls(const syntax::Tree& tree, syntax::NodeId function, const FunctionScope& scope,
                  const std::vector<Parameter>& parameters, std::vector<CallEdge>& calls);

}  // namespace varnel::package
