// POSIX side of the platform seam (Linux and the like).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/large_pages.h"
#include "platform/platform.h"

namespace varnel::platform {

void prepareStandardStreams() {
  // A host that closes our standard output must give us a failed write (EPIPE), not a signal
  // that ends the process.
  signal(SIGPIPE, SIG_IGN);
}

ReadResult readStdin(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n >= 0) return {static_cast<size_t>(n), false, {}};
    if (errno == EINTR) continue;
    return {0, true, std::string("read /dev/stdin: ") + std::strerror(errno)};
  }
}

WriteResult writeStdout(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno == EPIPE ? WriteOutcome::Closed : WriteOutcome::Failed,
              std::string("write /dev/stdout: ") + std::strerror(errno)};
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void writeStderr(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing sensible to do about a failing standard error
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool isTerminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool isLink(const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  return entry.is_symlink(ec);
}

FileRead readWholeFile(const std::filesystem::path::string_type& path, uint64_t maxBytes,
                       std::string& buffer) {
  FileRead result;
  auto fail = [&](std::string error) {
    result.outcome = FileRead::Outcome::Failed;
    result.error = std::move(error);
    return result;
  };
  // Non-blocking, so that opening a named pipe does not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return fail("is a folder");
  if (!S_ISREG(status.st_mode)) return fail("not a regular file");
  result.size = static_cast<uint64_t>(status.st_size);
  if (result.size > maxBytes) {
    result.outcome = FileRead::Outcome::TooLarge;
    return result;
  }
  const size_t size = static_cast<size_t>(result.size);
  if (buffer.size() < size) buffer.resize(size);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::read(fd, buffer.data() + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;  // the file shrank since it was opened
    filled += static_cast<size_t>(n);
  }
  result.size = filled;
  return result;
}

std::string replaceFileContents(const std::filesystem::path::string_type& given,
                                std::string_view bytes) {
  // Through a symbolic link, the file it leads to is replaced, not the link.
  char* resolved = ::realpath(given.c_str(), nullptr);
  if (resolved == nullptr) return std::strerror(errno);
  const std::string path(resolved);
  std::free(resolved);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  std::string temporary = path + ".varnel-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::string(std::strerror(error));
  };
  for (size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    written += static_cast<size_t>(n);
  }
  if (::fchmod(fd, status.st_mode & 07777) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::strerror(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::strerror(error);
  }
  return {};
}

namespace {
// The one piece of state shared with a signal handler, which can reach nothing else: set by
// the handler, read by the program. A lock-free atomic is safe to touch from a handler.
std::atomic<bool> interruptArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void recordInterrupt(int) {
  interruptArrived.store(true, std::memory_order_relaxed);
}
}  // namespace

void watchInterrupts() {
  struct sigaction action {};
  action.sa_handler = recordInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the interrupted system calls go on; the flag is polled
  sigaction(SIGINT, &action, nullptr);
}

bool interrupted() {
  return interruptArrived.load(std::memory_order_relaxed);
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

void prepareAllocator() {
#if defined(__GLIBC__)
  // glibc gives each block of M_MMAP_THRESHOLD bytes or more a mapping of its own, unmapped
  // when the block is freed, but by default it raises the threshold to the size of every such
  // block freed: after one 10 MiB request, blocks of up to 10 MiB come from the heap, whose
  // freed memory stays resident (in the loop thread's arena, malloc_trim cannot return it
  // either). Setting the threshold, even to its default, stops the raising.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void adviseLargePages(void* data, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  // madvise wants whole pages: only those that lie entirely inside the buffer.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + page - 1) / page * page;
  const uintptr_t end = (begin + bytes) / page * page;
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

namespace {
struct StackTask {
  const std::function<int()>* task;
  int result;
};

void* runStackTask(void* arg) {
  auto* t = static_cast<StackTask*>(arg);
  t->result = (*t->task)();
  return nullptr;
}
}  // namespace

int runWithLargeStack(size_t stackBytes, const std::function<int()>& task) {
  StackTask t{&task, 0};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0 &&
                 pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                 pthread_create(&thread, &attr, runStackTask, &t) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return task();  // no thread to be had: run here, the limits still hold
  pthread_join(thread, nullptr);
  return t.result;
}

}  // namespace varnel::platform
