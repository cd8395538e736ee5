#include "scopes/read_ahead.h"

namespace varnel::scopes {
namespace {

// The reader stops when the ring is full (in files or bytes), and goes on once the workers have
// taken half the files and the bytes are under the limit: it is woken once per few files
// rather than once per file.
constexpr size_t kWakeReaderAt = kFilesReadAhead / 2;

}  // namespace

ReadAhead::ReadAhead(TaskList& tasks) : tasks_(tasks), slots_(kFilesReadAhead) {}

void ReadAhead::readFiles() {
  std::unique_lock lock(mutex_);
  readerRunning_ = true;
  for (;;) {
    if (ready_ == slots_.size() || readyBytes_ >= kBytesReadAhead) {
      readerAsleep_ = true;
      slotFreed_.wait(lock, [&] { return !readerAsleep_ || stopped_; });
    }
    if (stopped_) break;
    const size_t index = nextToClaim_;
    const FileTask* task = tasks_.found(index);
    if (task == nullptr) {
      if (tasks_.isComplete()) break;
      // The walk has not found the next file yet. Workers with nothing to do wait for this
      // thread meanwhile, which reads the file as soon as it is found.
      lock.unlock();
      tasks_.waitFor(index);
      lock.lock();
      continue;
    }
    ++nextToClaim_;
    // The slot after the ready ones: no worker touches it until it is counted as ready.
    Slot& slot = slots_[(first_ + ready_) % slots_.size()];
    readerBusy_ = true;
    lock.unlock();
    slot.file = {index, readSource(*task, slot.buffer)};
    lock.lock();
    readerBusy_ = false;
    ++ready_;
    readyBytes_ += slot.file.read.bytes;
    fileReady_.notify_one();
  }
  readerRunning_ = false;
  // Workers waiting for the file the reader was on may now find that no file is left.
  fileReady_.notify_all();
}

std::optional<FileToAnalyze> ReadAhead::next(std::string& buffer) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopped_) return std::nullopt;
    if (ready_ > 0) {
      Slot& slot = slots_[first_];
      buffer.swap(slot.buffer);
      FileToAnalyze file = std::move(slot.file);
      first_ = (first_ + 1) % slots_.size();
      --ready_;
      readyBytes_ -= file.read.bytes;
      const bool wakeReader =
          readerAsleep_ && ready_ <= kWakeReaderAt && readyBytes_ < kBytesReadAhead;
      if (wakeReader) readerAsleep_ = false;
      lock.unlock();
      if (wakeReader) slotFreed_.notify_one();
      return file;
    }
    const size_t index = nextToClaim_;
    if (const FileTask* task = tasks_.found(index)) {
      ++nextToClaim_;
      lock.unlock();
      return FileToAnalyze{index, readSource(*task, buffer)};
    }
    const bool walkDone = tasks_.isComplete();
    if (walkDone && tasks_.found(index) != nullptr) continue;  // found just before the end
    if (readerBusy_ || (!walkDone && readerRunning_)) {
      // The reader is on a file, or waits for the walk to find one: it hands it over.
      fileReady_.wait(lock);
    } else if (!walkDone) {
      lock.unlock();  // no reader: wait for the walk here
      tasks_.waitFor(index);
      lock.lock();
    } else {
      return std::nullopt;
    }
  }
}

void ReadAhead::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    readerAsleep_ = false;
  }
  tasks_.stop();  // wakes whoever waits for the walk, and ends it
  slotFreed_.notify_all();
  fileReady_.notify_all();
}

}  // namespace varnel::scopes
