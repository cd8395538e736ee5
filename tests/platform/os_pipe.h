// An operating-system pipe for the platform tests, and a scoped swap of the process's standard
// input or output for one of its ends, so the platform calls can be driven through real pipes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel::test {

// A file descriptor on POSIX, a HANDLE on Windows.
using OsHandle = std::intptr_t;

class OsPipe {
 public:
  OsPipe();
  ~OsPipe();
  OsPipe(const OsPipe&) = delete;
  OsPipe& operator=(const OsPipe&) = delete;

  OsHandle readEnd() const { return readEnd_; }
  OsHandle writeEnd() const { return writeEnd_; }
  void closeReadEnd();
  void closeWriteEnd();

  // Blocking helpers on this side of the pipe.
  bool writeAll(std::string_view bytes);
  std::string readToEnd();

 private:
  OsHandle readEnd_;
  OsHandle writeEnd_;
};

// A handle that can be opened but not read from, to make a read of standard input fail.
class UnreadableHandle {
 public:
  UnreadableHandle();
  ~UnreadableHandle();
  UnreadableHandle(const UnreadableHandle&) = delete;
  UnreadableHandle& operator=(const UnreadableHandle&) = delete;
  OsHandle get() const { return handle_; }

 private:
  OsHandle handle_;
};

enum class StandardStream { Input, Output, Error };

// Puts `replacement` in place of the standard stream until the end of the scope. Test
// assertions belong after the scope: a failure message printed meanwhile would go to the pipe.
class StandardStreamSwap {
 public:
  StandardStreamSwap(StandardStream stream, OsHandle replacement);
  ~StandardStreamSwap();
  StandardStreamSwap(const StandardStreamSwap&) = delete;
  StandardStreamSwap& operator=(const StandardStreamSwap&) = delete;

 private:
  StandardStream stream_;
  OsHandle saved_;
};

}  // namespace varnel::test
