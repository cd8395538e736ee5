// The hand-over between the walk, the reading thread and the workers: every file reaches
// exactly one worker, with its own text, whoever read it, whether the walk had found it before
// the workers started or finds it while they wait; and a stopped run hands out nothing more.
#include "scopes/read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnel::scopes {
namespace {
namespace fs = std::filesystem;

// Files of different sizes in a fresh folder, and one task that the walk could not list.
class Files : public ::testing::Test {
 protected:
  static constexpr size_t kFiles = 60;  // many times what is read ahead at once
  static constexpr size_t kUnlisted = 23;

  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder_ = fs::temp_directory_path() / ("varnel-read-ahead-" + std::to_string(stamp));
    fs::create_directories(folder_);
    for (size_t i = 0; i < kFiles; ++i) {
      std::string name = "f";  // appended, not "f" + ...: g++ 12's -Wrestrict at -O3
      name += std::to_string(i);
      FileTask task{name, (folder_ / std::to_string(i)).native(), {}};
      if (i == kUnlisted) {
        task.error = "cannot list";
      } else {
        std::ofstream(fs::path(task.path), std::ios::binary) << textOf(i);
      }
      tasks_.push_back(std::move(task));
    }
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string textOf(size_t i) {
    std::string text;
    for (size_t n = 0; n < i * 37 % 500; ++n) text += "file " + std::to_string(i) + "\n";
    return text;
  }

  fs::path folder_;
  std::vector<FileTask> tasks_;
};

struct Handed {
  std::string text;
  std::string readError;
};

enum class ReadingThread { Started, None };
enum class Walk { DoneBefore, Alongside };

// The tasks as the walk hands them over: all at once before the workers start, or one by one
// on a thread of its own while they work (returned, to be joined).
std::optional<std::thread> walkInto(TaskList& list, const std::vector<FileTask>& tasks, Walk walk) {
  const auto addAll = [&list, &tasks, walk] {
    for (const FileTask& task : tasks) {
      list.add(task);
      if (walk == Walk::Alongside) std::this_thread::yield();
    }
    list.complete(0);
  };
  if (walk == Walk::DoneBefore) {
    addAll();
    return std::nullopt;
  }
  return std::thread(addAll);
}

// Runs `workers` threads that take files until none is left; returns what each file brought,
// by task index, failing the test for a file handed out twice.
std::map<size_t, Handed> takeAll(ReadAhead& files, ReadingThread reading, int workers) {
  std::mutex mutex;
  std::map<size_t, Handed> handed;
  std::optional<std::thread> reader;
  if (reading == ReadingThread::Started) reader.emplace([&] { files.readFiles(); });
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      std::string buffer;
      while (std::optional<FileToAnalyze> file = files.next(buffer)) {
        std::lock_guard lock(mutex);
        const Handed got{buffer.substr(0, file->read.bytes), file->read.error};
        const bool first = handed.emplace(file->index, got).second;
        EXPECT_TRUE(first) << "file " << file->index << " handed out twice";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (reader) reader->join();
  return handed;
}

TEST_F(Files, EachFileReachesOneWorkerWithItsOwnText) {
  const struct {
    ReadingThread reading;
    int workers;
  } cases[] = {
      {ReadingThread::Started, 1},
      {ReadingThread::Started, 3},
      {ReadingThread::None, 2},  // no thread to be had: the workers read everything
  };
  for (const auto& c : cases) {
    for (const Walk walk : {Walk::DoneBefore, Walk::Alongside}) {
      TaskList list;
      std::optional<std::thread> walking = walkInto(list, tasks_, walk);
      ReadAhead files(list);
      const std::map<size_t, Handed> handed = takeAll(files, c.reading, c.workers);
      if (walking) walking->join();
      ASSERT_EQ(handed.size(), kFiles) << c.workers;
      for (const auto& [index, file] : handed) {
        if (index == kUnlisted) {
          EXPECT_EQ(file.readError, "cannot list");
        } else {
          EXPECT_EQ(file.readError, "") << index;
          EXPECT_EQ(file.text, textOf(index)) << index << " with " << c.workers << " workers";
        }
      }
    }
  }
}

TEST_F(Files, NothingIsHandedOutOnceStopped) {
  TaskList list;
  walkInto(list, tasks_, Walk::DoneBefore);
  ReadAhead files(list);
  std::thread reader([&] { files.readFiles(); });
  std::string buffer;
  ASSERT_TRUE(files.next(buffer).has_value());
  files.stop();
  EXPECT_FALSE(files.next(buffer).has_value());
  reader.join();  // the reader, asleep on a full ring or not, has returned
}

TEST_F(Files, StoppingWakesWhoeverWaitsForTheWalk) {
  TaskList list;  // a walk that has found one file and then finds nothing more
  list.add(tasks_[0]);
  ReadAhead files(list);
  std::thread reader([&] { files.readFiles(); });
  std::string buffer;
  ASSERT_TRUE(files.next(buffer).has_value());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    files.stop();
  });
  EXPECT_FALSE(files.next(buffer).has_value());  // returns once stopped, not never
  stopper.join();
  reader.join();
  EXPECT_TRUE(list.stopped());  // which the walk takes as its signal to end
}

}  // namespace
}  // namespace varnel::scopes
