// The calls a function's summary follows: found by name first (cheap), then resolved through
// the declarations for the functions whose calls can reach a lock.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "package/declarations.h"
#include "package/function_scope.h"
#include "package/summaries.h"

namespace varnel::package {

// Whether a condition's text mentions one of the parameters, or a name that speaks of locking
// (`if !locked`, `if s.needLock`): then whether what it guards runs is its caller's choice.
bool callerChooses(std::string_view condition, const std::vector<Parameter>& parameters);

// The declarations whose calls a summary needs: those that call, by name, a function whose
// summary takes or drops a lock (`direct`, `dropsDirect`), directly or through such calls.
std::vector<bool> collectRelevantCalls(std::span<const PackageFile> files,
                                       const PackageDeclarations& declarations,
                                       const std::vector<FunctionSummary>& summaries);

// The calls of a declaration's body to the package's functions, into `calls`.
void collectCalls(const syntax::Tree& tree, syntax::NodeId function, const FunctionScope& scope,
                  const std::vector<Parameter>& parameters, std::vector<CallEdge>& calls);

}  // namespace varnel::package
