// Analyzes the files on several worker threads and hands the results back in file order, so
// the output never depends on which worker finished first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "scopes/file_analysis.h"
#include "scopes/file_walk.h"
#include "scopes/task_list.h"

namespace varnel::scopes {

// What the workers have finished so far, in any order.
struct Progress {
  std::atomic<size_t> files{0};
  std::atomic<uint64_t> bytes{0};
};

enum class Continue { Yes, No };

struct ResultHandlers {
  // Called with each file's result, in the order of the tasks. Continue::No stops the run:
  // no further file is started.
  std::function<Continue(const FileTask&, FileResult&&)> take;
  // Called while the next result in order is not ready: before waiting, and then every
  // `pollEvery` while the wait goes on. Continue::No stops the run.
  std::function<Continue()> waiting;
};

// Starts `count` threads (fewer when no more can be had) that each run `work` on a stack of
// syntax::kParseStackBytes, the parser's; when none can be started, runs it on the calling
// thread before returning. The caller joins the threads returned.
std::vector<std::thread> startLargeStackWorkers(size_t count, const std::function<void()>& work);

// Analyzes `tasks`, as the walk adds them, on `jobs` threads (fewer when the walk is done and
// found fewer files), each with a stack of syntax::kParseStackBytes; when they leave a core
// free, one more thread reads the next files ahead of them (see ReadAhead). Each file is
// analyzed as `choices` say. The handlers run on the calling thread. Returns when every result
// was taken (the walk complete) or the run was stopped (once the workers have finished the
// files they were on); a stopped run stops the list too, which ends the walk.
void analyzeInOrder(TaskList& tasks, unsigned jobs, const AnalysisChoices& choices,
                    Progress& progress, const ResultHandlers& handlers,
                    std::chrono::milliseconds pollEvery = std::chrono::milliseconds(10));

}  // namespace varnel::scopes
