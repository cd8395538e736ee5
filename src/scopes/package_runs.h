// --check: the files analyzed package by package. The files of one folder are read and parsed
// together, split by their package clause (an external p_test package is a package of its own),
// and checked across functions (src/package); each file's findings are handed back in file
// order, as analyzeInOrder hands back its results.
#pragma once

#include <chrono>
#include <span>

#include "package/findings.h"
#include "scopes/file_analysis.h"
#include "scopes/file_walk.h"
#include "scopes/task_list.h"
#include "scopes/worker_pool.h"

namespace varnel::scopes {

// Checks the files of `tasks` for `kinds`, once the walk has found them all, on `jobs` threads
// (a folder each at a time). A file found from a PATH naming it is checked with its folder's
// other .go files (by the go command's rules) as context: their findings are not listed. The
// handlers run on the calling thread.
void checkPackagesInOrder(TaskList& tasks, std::span<const StartingPoint> from, unsigned jobs,
                          const AnalysisChoices& choices, package::FindingKinds kinds,
                          Progress& progress, const ResultHandlers& handlers,
                          std::chrono::milliseconds pollEvery = std::chrono::milliseconds(10));

}  // namespace varnel::scopes
