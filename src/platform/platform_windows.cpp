// Windows side of the platform seam, on plain Win32 and the C runtime. Standard input and output
// are used through their Win32 handles, fetched on every call (a host may have replaced them).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/large_pages.h"
#include "platform/platform.h"
#include "platform/read_outcome.h"

namespace varnel::platform {

static_assert(kErrorBrokenPipe == ERROR_BROKEN_PIPE);
static_assert(kErrorBrokenPipeOnWrite == ERROR_BROKEN_PIPE && kErrorNoData == ERROR_NO_DATA &&
              kErrorPipeNotConnected == ERROR_PIPE_NOT_CONNECTED);

namespace {

// ReadFile and WriteFile take a DWORD count; larger requests go in pieces.
constexpr size_t kMaxTransfer = size_t{1} << 30;

DWORD transferSize(size_t bytes) {
  return static_cast<DWORD>(std::min(bytes, kMaxTransfer));
}

// The system's text for an error code, without the line break it ends with. English first, so
// logs read the same on every machine; whatever language there is otherwise.
std::string errorText(DWORD code) {
  char text[512];
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                text, sizeof text, nullptr);
  if (length == 0) length = FormatMessageA(flags, nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(code);
  return message;
}

}  // namespace

void prepareStandardStreams() {
  // Bytes pass unchanged both ways: no CR added before a line feed on output, and a CR in the
  // input stays data. Our own reads and writes bypass the C runtime, but nothing that goes
  // through it may translate either.
  for (FILE* stream : {stdin, stdout, stderr}) {
    // A process started without some standard handle has no descriptor for it (-2), and
    // _setmode on that would be an invalid-parameter abort.
    if (int fd = _fileno(stream); fd >= 0) _setmode(fd, _O_BINARY);
  }
  // A console program with nobody at the screen: never wait on an error dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

ReadResult readStdin(std::span<char> buffer) {
  DWORD bytesRead = 0;
  BOOL succeeded = ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(),
                            transferSize(buffer.size()), &bytesRead, nullptr);
  DWORD lastError = succeeded ? ERROR_SUCCESS : GetLastError();
  switch (classifyRead(succeeded != FALSE, bytesRead, lastError)) {
    case ReadOutcome::Data:
      return {bytesRead, false, {}};
    case ReadOutcome::EndOfInput:
      return {0, false, {}};
    case ReadOutcome::Failure:
      break;
  }
  return {0, true, "read /dev/stdin: " + errorText(lastError)};
}

WriteResult writeStdout(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    // A closed pipe fails here: ERROR_NO_DATA (232) on Windows, 233 under wine.
    if (!WriteFile(out, bytes.data(), transferSize(bytes.size()), &written, nullptr)) {
      const DWORD lastError = GetLastError();
      return {classifyWriteError(lastError), "write /dev/stdout: " + errorText(lastError)};
    }
    if (written == 0) {  // no progress: never spin
      return {WriteOutcome::Failed, "write /dev/stdout: short write"};
    }
    bytes.remove_prefix(written);
  }
  return {};
}

void writeStderr(std::string_view bytes) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(err, bytes.data(), transferSize(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;  // nothing sensible to do about a failing standard error
    }
    bytes.remove_prefix(written);
  }
}

bool isTerminal(StandardStream stream) {
  HANDLE handle =
      GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;  // a pipe or a file
  // Colour and the progress line are ANSI escape sequences; consoles before Windows 10 lack
  // this mode and show them as text, which is still readable.
  SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

FileRead readWholeFile(const std::filesystem::path::string_type& path, uint64_t maxBytes,
                       std::string& buffer) {
  FileRead result;
  auto fail = [&](std::string error) {
    result.outcome = FileRead::Outcome::Failed;
    result.error = std::move(error);
    return result;
  };
  // Backup semantics let a folder be opened, so that it can be told apart from a missing file.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(errorText(GetLastError()));
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};

  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return fail(errorText(GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail("is a folder");
  if (GetFileType(file) != FILE_TYPE_DISK) return fail("not a regular file");
  result.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (result.size > maxBytes) {
    result.outcome = FileRead::Outcome::TooLarge;
    return result;
  }
  const size_t size = static_cast<size_t>(result.size);
  if (buffer.size() < size) buffer.resize(size);
  size_t filled = 0;
  while (filled < size) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data() + filled, transferSize(size - filled), &got, nullptr)) {
      return fail(errorText(GetLastError()));
    }
    if (got == 0) break;  // the file shrank since it was opened
    filled += got;
  }
  result.size = filled;
  return result;
}

std::string replaceFileContents(const std::filesystem::path::string_type& path,
                                std::string_view bytes) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return errorText(GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "not a regular file";
  // A name of its own beside the file: the process and a counter.
  static std::atomic<unsigned> counter{0};
  const std::wstring temporary = path + L".varnel-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(counter.fetch_add(1));
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return errorText(GetLastError());
  const auto fail = [&](DWORD error) {
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return errorText(error);
  };
  for (size_t written = 0; written < bytes.size();) {
    DWORD put = 0;
    if (!WriteFile(file, bytes.data() + written, transferSize(bytes.size() - written), &put,
                   nullptr))
      return fail(GetLastError());
    written += put;
  }
  if (!CloseHandle(file)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return errorText(error);
  }
  // The old file's attributes (read-only, hidden...) kept; read-only cleared for the rename.
  SetFileAttributesW(temporary.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes);
    return errorText(error);
  }
  SetFileAttributesW(path.c_str(), attributes);
  return {};
}

bool isLink(const std::filesystem::directory_entry& entry) {
  const DWORD attributes = GetFileAttributesW(entry.path().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

namespace {
// The one piece of state shared with the console's control handler, which the system calls on
// a thread of its own: set there, read by the program.
std::atomic<bool> interruptArrived{false};

BOOL WINAPI recordInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the default action
  interruptArrived.store(true, std::memory_order_relaxed);
  return TRUE;
}
}  // namespace

void watchInterrupts() {
  SetConsoleCtrlHandler(recordInterrupt, TRUE);
}

bool interrupted() {
  return interruptArrived.load(std::memory_order_relaxed);
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  // Backup semantics let a folder be opened; links are followed, as elsewhere.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

namespace {
struct StackTask {
  const std::function<int()>* task;
  int result;
};

DWORD WINAPI runStackTask(LPVOID arg) {
  auto* t = static_cast<StackTask*>(arg);
  t->result = (*t->task)();
  return 0;
}
}  // namespace

void adviseLargePages(void* /*data*/, size_t /*bytes*/) {
  // Nothing to ask: large pages on Windows need a privilege that users do not hold.
}

void prepareAllocator() {
  // Nothing to set: the C runtime allocates from a Windows heap, which serves large blocks
  // (from about half a megabyte on) from virtual allocations of their own, released when the
  // block is freed, and never raises that threshold.
}

int runWithLargeStack(size_t stackBytes, const std::function<int()>& task) {
  StackTask t{&task, 0};
  // The size is a reservation of address space; pages are committed only as the stack grows.
  HANDLE thread = CreateThread(nullptr, stackBytes, runStackTask, &t,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return task();  // no thread to be had: run here, the limits still hold
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return t.result;
}

}  // namespace varnel::platform
