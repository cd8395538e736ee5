// Windows side of the test pipe: CreatePipe, and SetStdHandle for the standard handles.
#include <windows.h>

#include <cstdlib>

#include "os_pipe.h"

namespace varnel::test {

namespace {
HANDLE handle(OsHandle h) {
  return reinterpret_cast<HANDLE>(h);
}
OsHandle osHandle(HANDLE h) {
  return reinterpret_cast<OsHandle>(h);
}
DWORD standardId(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return STD_INPUT_HANDLE;
    case StandardStream::Output:
      return STD_OUTPUT_HANDLE;
    case StandardStream::Error:
      break;
  }
  return STD_ERROR_HANDLE;
}
}  // namespace

OsPipe::OsPipe() {
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 0)) std::abort();
  readEnd_ = osHandle(r);
  writeEnd_ = osHandle(w);
}

OsPipe::~OsPipe() {
  closeReadEnd();
  closeWriteEnd();
}

void OsPipe::closeReadEnd() {
  if (readEnd_ != 0) CloseHandle(handle(readEnd_));
  readEnd_ = 0;
}

void OsPipe::closeWriteEnd() {
  if (writeEnd_ != 0) CloseHandle(handle(writeEnd_));
  writeEnd_ = 0;
}

bool OsPipe::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(handle(writeEnd_), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                   nullptr) ||
        n == 0) {
      return false;
    }
    bytes.remove_prefix(n);
  }
  return true;
}

std::string OsPipe::readToEnd() {
  std::string all;
  char chunk[65536];
  DWORD n = 0;
  while (ReadFile(handle(readEnd_), chunk, sizeof chunk, &n, nullptr) && n > 0)
    all.append(chunk, n);
  return all;
}

// A file opened for writing only: reading it fails with ERROR_ACCESS_DENIED.
UnreadableHandle::UnreadableHandle()
    : handle_(osHandle(CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr))) {
  if (handle(handle_) == INVALID_HANDLE_VALUE) std::abort();
}

UnreadableHandle::~UnreadableHandle() {
  CloseHandle(handle(handle_));
}

StandardStreamSwap::StandardStreamSwap(StandardStream stream, OsHandle replacement)
    : stream_(stream), saved_(osHandle(GetStdHandle(standardId(stream)))) {
  SetStdHandle(standardId(stream), handle(replacement));
}

StandardStreamSwap::~StandardStreamSwap() {
  SetStdHandle(standardId(stream_), handle(saved_));
}

}  // namespace varnel::test
