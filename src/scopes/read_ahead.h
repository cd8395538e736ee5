// Files read ahead of their analysis. One reading thread fills a few reusable buffers with the
// next files, in file order, while the workers analyze; so even a single worker never waits
// for a read (nor for the disk) between two files. A worker that finds nothing read ahead reads
// the next file itself, so a reader that cannot keep up (or that was never started) never
// holds the workers back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scopes/file_analysis.h"
#include "scopes/file_walk.h"
#include "scopes/task_list.h"

namespace varnel::scopes {

// How much the reading thread may hold ready: enough files to smooth out their different
// sizes, few enough that memory stays a few buffers. A file larger than the byte limit is still
// read, once the workers have taken everything before it.
inline constexpr size_t kFilesReadAhead = 4;
inline constexpr uint64_t kBytesReadAhead = uint64_t{16} << 20;

// The next file for a worker: which task it is, and its length (its text is the start of the
// worker's buffer) or why it could not be read.
struct FileToAnalyze {
  size_t index = 0;
  SourceRead read;
};

class ReadAhead {
 public:
  explicit ReadAhead(TaskList& tasks);

  // The reading thread: reads the files that no worker has claimed yet, in order, while a
  // buffer is free (waiting for the walk to find them); returns once every file is claimed or
  // the run is stopped.
  void readFiles();

  // For a worker: the next file in order, its text swapped into `buffer` (the worker's previous
  // buffer goes back to the reader), or read here into `buffer`. Nothing once every file was
  // handed out (the walk complete) or the run is stopped.
  std::optional<FileToAnalyze> next(std::string& buffer);

  // No file is read or handed out after this, and the walk is asked to end.
  void stop();

 private:
  struct Slot {
    std::string buffer;
    FileToAnalyze file;
  };

  TaskList& tasks_;
  std::mutex mutex_;
  std::condition_variable slotFreed_;  // the reader waits for a worker to take a file
  std::condition_variable fileReady_;  // a worker waits for the file the reader is on
  std::vector<Slot> slots_;            // a ring: `ready_` files from `first_` on, in order
  size_t first_ = 0;
  size_t ready_ = 0;
  uint64_t readyBytes_ = 0;     // the text of the ready files
  size_t nextToClaim_ = 0;      // files before it were claimed by the reader or a worker
  bool readerRunning_ = false;  // the reading thread is in readFiles
  bool readerBusy_ = false;     // the reader claimed a file and is reading it
  bool readerAsleep_ = false;   // the reader waits for the workers to take files
  bool stopped_ = false;
};

}  // namespace varnel::scopes
