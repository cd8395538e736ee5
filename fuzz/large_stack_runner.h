// Runs each fuzz input on one long-lived thread with the daemon's large stack. The parser
// recurses once per nesting level, so inputs need that stack; starting a thread of that size for
// every input costs more than the input itself under the sanitizers (mapping and unmapping the
// stack's shadow memory), so one thread serves all inputs, one at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace varnel::fuzz {

class LargeStackRunner {
 public:
  explicit LargeStackRunner(size_t stackBytes)
      : host_([this, stackBytes] {
          platform::runWithLargeStack(stackBytes, [this] { return serve(); });
        }) {}

  ~LargeStackRunner() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    host_.join();
  }

  LargeStackRunner(const LargeStackRunner&) = delete;
  LargeStackRunner& operator=(const LargeStackRunner&) = delete;

  // Runs `task` on the large stack and waits for it; the caller does nothing meanwhile.
  void run(const std::function<void()>& task) {
    std::unique_lock lock(mutex_);
    task_ = &task;
    changed_.notify_all();
    changed_.wait(lock, [this] { return task_ == nullptr; });
  }

 private:
  int serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || task_ != nullptr; });
      if (task_ == nullptr) return 0;  // stopping, with nothing left to run
      (*task_)();
      task_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* task_ = nullptr;
  bool stopping_ = false;
  std::thread host_;  // waits in runWithLargeStack while the large-stack thread serves
};

}  // namespace varnel::fuzz
