// The calls made while holding a lock, judged once the summaries are complete: a callee that
// takes the held lock again, or another lock (an order); and the orders compared.
#pragma once

#include <span>
#include <vector>

#include "package/declarations.h"
#include "package/findings.h"
#include "package/function_checks.h"
#include "package/summaries.h"

namespace varnel::package {

// The findings and orders of one call made while holding locks (`reentrant-call`,
// `recursive-rlock`), into `findings` and `order`.
void judgeCall(const HeldCall& call, std::span<const PackageFile> files,
               const PackageDeclarations& declarations,
               const std::vector<FunctionSummary>& summaries, std::vector<Finding>& findings,
               std::vector<OrderEdge>& order);

// Each pair of classes taken in both orders: a `lock-order` finding at the first site of each.
void compareOrders(const std::vector<OrderEdge>& order, std::span<const PackageFile> files,
                   std::vector<Finding>& findings);

}  // namespace varnel::package
