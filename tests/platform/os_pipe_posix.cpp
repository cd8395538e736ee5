// POSIX side of the test pipe: pipe(2), and dup2 over file descriptors 0 and 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "os_pipe.h"

namespace varnel::test {

namespace {
int fd(OsHandle h) {
  return static_cast<int>(h);
}
int standardFd(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return 0;
    case StandardStream::Output:
      return 1;
    case StandardStream::Error:
      break;
  }
  return 2;
}
}  // namespace

OsPipe::OsPipe() {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  readEnd_ = fds[0];
  writeEnd_ = fds[1];
}

OsPipe::~OsPipe() {
  closeReadEnd();
  closeWriteEnd();
}

void OsPipe::closeReadEnd() {
  if (readEnd_ >= 0) close(fd(readEnd_));
  readEnd_ = -1;
}

void OsPipe::closeWriteEnd() {
  if (writeEnd_ >= 0) close(fd(writeEnd_));
  writeEnd_ = -1;
}

bool OsPipe::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd(writeEnd_), bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string OsPipe::readToEnd() {
  std::string all;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd(readEnd_), chunk, sizeof chunk)) > 0)
    all.append(chunk, static_cast<size_t>(n));
  return all;
}

// Reading a directory fails with EISDIR.
UnreadableHandle::UnreadableHandle() : handle_(open("/", O_RDONLY | O_DIRECTORY)) {
  if (handle_ < 0) std::abort();
}

UnreadableHandle::~UnreadableHandle() {
  close(fd(handle_));
}

StandardStreamSwap::StandardStreamSwap(StandardStream stream, OsHandle replacement)
    : stream_(stream), saved_(dup(standardFd(stream))) {
  if (saved_ < 0 || dup2(fd(replacement), standardFd(stream)) < 0) std::abort();
}

StandardStreamSwap::~StandardStreamSwap() {
  dup2(fd(saved_), standardFd(stream_));
  close(fd(saved_));
}

}  // namespace varnel::test
