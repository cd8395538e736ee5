#include "scopes/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "scopes/read_ahead.h"
#include "storage/reused_buffers.h"
#include "syntax/parser.h"

namespace varnel::scopes {
namespace {

// Shared by the reader, the workers and the thread that takes the results. Files are handed
// out in task order, so the result the taker waits for is always one that is being worked on
// (or one the walk has yet to find).
class Run {
 public:
  Run(TaskList& tasks, const AnalysisChoices& choices, Progress& progress)
      : tasks_(tasks), choices_(choices), progress_(progress), files_(tasks) {}

  // The reading thread, ahead of the workers.
  void read() { files_.readFiles(); }

  // One worker: analyzes the next file until none is left (or the run is stopped).
  void work() {
    std::string buffer;  // holds the file being analyzed; then goes back to the reader
    Workspaces workspaces;
    while (std::optional<FileToAnalyze> file = files_.next(buffer)) {
      const size_t index = file->index;
      FileResult result;
      if (file->read.error.empty()) {
        const std::string_view text(buffer.data(), file->read.bytes);
        result = analyzeSource(*tasks_.found(index), text, workspaces, choices_);
      } else {
        result.error = std::move(file->read.error);
      }
      storage::releaseStorageOver(buffer, storage::kKeptBufferBytes);
      progress_.bytes += result.bytes;
      ++progress_.files;
      bool last = false;
      {
        std::lock_guard lock(mutex_);
        if (results_.size() <= index) results_.resize(index + 1);
        results_[index] = std::move(result);
        last = ++finished_ == tasks_.size() && tasks_.isComplete();
      }
      // The taker looks for results every poll interval instead of being woken for each file:
      // with thousands of small files, a wake-up per file costs as much as the reading. Only
      // the end of the run is worth waking it for.
      if (last) ready_.notify_one();
    }
  }

  void takeInOrder(const ResultHandlers& handlers, std::chrono::milliseconds pollEvery) {
    for (size_t index = 0;; ++index) {
      std::unique_lock lock(mutex_);
      const Awaited awaited = awaitResult(index, lock, handlers, pollEvery);
      if (awaited == Awaited::AllTaken) return;
      if (awaited == Awaited::Stopped) {
        lock.unlock();
        files_.stop();
        return;
      }
      FileResult result = std::move(*results_[index]);
      results_[index].reset();
      lock.unlock();
      if (handlers.take(*tasks_.found(index), std::move(result)) == Continue::No) {
        files_.stop();
        return;
      }
    }
  }

 private:
  enum class Awaited { Ready, AllTaken, Stopped };

  // Until the result of `index` is there, tells the handlers every poll interval. Stopped
  // when they stopped the run meanwhile; all taken when the walk found no file `index`.
  Awaited awaitResult(size_t index, std::unique_lock<std::mutex>& lock,
                      const ResultHandlers& handlers, std::chrono::milliseconds pollEvery) {
    const auto ready = [&] { return index < results_.size() && results_[index].has_value(); };
    while (!ready()) {
      if (tasks_.isComplete() && index >= tasks_.size()) return Awaited::AllTaken;
      lock.unlock();
      const Continue go = handlers.waiting();
      lock.lock();
      if (go == Continue::No) return Awaited::Stopped;
      ready_.wait_for(lock, pollEvery, ready);
    }
    return Awaited::Ready;
  }

  TaskList& tasks_;
  const AnalysisChoices& choices_;
  Progress& progress_;
  ReadAhead files_;
  std::mutex mutex_;
  size_t finished_ = 0;
  std::condition_variable ready_;
  // A result waits here until taken; a deque, as it grows while the walk finds files.
  std::deque<std::optional<FileResult>> results_;
};

// The reading thread pays off on a core that the workers leave free. Where they take every
// core already, the reads of one worker overlap the analysis of the others anyway, and a
// reading thread would only add the cost of handing each file over from one core to another
// (measured: some 15% more CPU time with two workers on two cores).
bool coreLeftForReading(size_t workers) {
  const unsigned cores = std::thread::hardware_concurrency();  // 0 when unknown
  return workers < std::max(cores, 2u);
}

}  // namespace

std::vector<std::thread> startLargeStackWorkers(size_t count, const std::function<void()>& work) {
  // The parser recurses once per nesting level, so each worker runs on a thread with the
  // parser's large stack; the std::thread around it only waits for that thread.
  // Each thread keeps its own copy: the caller's function may be a temporary.
  auto worker = [work] {
    platform::runWithLargeStack(syntax::kParseStackBytes, [&work] {
      work();
      return 0;
    });
  };
  std::vector<std::thread> workers;
  for (size_t i = 0; i < count; ++i) {
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for: the ones running share the work
    }
  }
  if (workers.empty()) worker();  // no thread: all the work first, then what comes after
  return workers;
}

void analyzeInOrder(TaskList& tasks, unsigned jobs, const AnalysisChoices& choices,
                    Progress& progress, const ResultHandlers& handlers,
                    std::chrono::milliseconds pollEvery) {
  Run run(tasks, choices, progress);
  // The walk may still be finding files: as many workers as asked for, unless the walk has
  // already found fewer files and is done.
  const size_t found = tasks.size();
  const size_t workerCount =
      std::max<size_t>(1, tasks.isComplete() ? std::min<size_t>(jobs, found) : jobs);
  // With a core the workers leave free, and more files than workers (or a walk that may still
  // find them), one more thread reads ahead of them. Without it the workers read every file
  // themselves.
  std::optional<std::thread> reader;
  const bool moreFilesThanWorkers = !tasks.isComplete() || found > workerCount;
  if (moreFilesThanWorkers && coreLeftForReading(workerCount)) {
    try {
      reader.emplace([&run] { run.read(); });
    } catch (const std::system_error&) {
    }
  }
  std::vector<std::thread> workers = startLargeStackWorkers(workerCount, [&run] { run.work(); });
  run.takeInOrder(handlers, pollEvery);
  for (std::thread& thread : workers) thread.join();
  if (reader) reader->join();
}

}  // namespace varnel::scopes
