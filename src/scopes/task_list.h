// The files of a run, as the walk finds them. The walk appends them in their final order on its
// own thread while the workers already analyze the first ones, so a large tree's walk costs no
// time of its own before the first file is read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "scopes/file_walk.h"

namespace varnel::scopes {

class TaskList {
 public:
  TaskList() = default;
  TaskList(const TaskList&) = delete;
  TaskList& operator=(const TaskList&) = delete;

  // For the walk: the next file in order.
  void add(FileTask task);
  // For the walk: no file comes after this one; `folderLinksSkipped` links to folders were met
  // and not followed.
  void complete(size_t folderLinksSkipped);

  // Task `index`, waiting until the walk has found it. Null when the list is complete with
  // fewer tasks, or stopped. A task never moves once added, so the reference stays valid.
  const FileTask* waitFor(size_t index);
  // Task `index` if the walk has found it already, stopped or not; never waits.
  const FileTask* found(size_t index);

  // No more tasks are wanted: whoever waits gets null, and the walk is asked to end early.
  void stop();
  bool stopped();

  // How many tasks so far, and whether that is all of them.
  size_t size();
  bool isComplete();
  // Meaningful once complete.
  size_t folderLinksSkipped();

 private:
  std::mutex mutex_;
  std::condition_variable grown_;
  std::deque<FileTask> tasks_;  // a deque: adding never moves the tasks handed out
  size_t waiting_ = 0;          // threads in waitFor: only then does `add` wake anyone
  size_t folderLinksSkipped_ = 0;
  bool complete_ = false;
  bool stopped_ = false;
};

}  // namespace varnel::scopes
