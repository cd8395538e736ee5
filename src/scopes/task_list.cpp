/*
 * Passes tasks from the walk to the threads that use them, with one mutex guarding all the state.
 * A wait ends when its task arrives or the list is completed or stopped.
 */
#include "scopes/task_list.h"

namespace varnel::scopes {

void TaskList::add(FileTask task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // No wake-up is lost: waiting_ changes under the same mutex, and waitFor tests its condition
  // before it sleeps.
  if (waiting_ > 0) grown_.notify_all();
}

void TaskList::complete(size_t folderLinksSkipped) {
  std::lock_guard lock(mutex_);
  folderLinksSkipped_ = folderLinksSkipped;
  complete_ = true;
  grown_.notify_all();
}

const FileTask* TaskList::waitFor(size_t index) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  grown_.wait(lock, [&] { return index < tasks_.size() || complete_ || stopped_; });
  --waiting_;
  return index < tasks_.size() && !stopped_ ? &tasks_[index] : nullptr;
}

const FileTask* TaskList::found(size_t index) {
  std::lock_guard lock(mutex_);
  return index < tasks_.size() ? &tasks_[index] : nullptr;
}

void TaskList::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  grown_.notify_all();
}

bool TaskList::stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

size_t TaskList::size() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

// For a final count, ask this before size(): each locks separately, and tasks may arrive in
// between.
bool TaskList::isComplete() {
  std::lock_guard lock(mutex_);
  return complete_;
}

size_t TaskList::folderLinksSkipped() {
  std::lock_guard lock(mutex_);
  return folderLinksSkipped_;
}

}  // namespace varnel::scopes
