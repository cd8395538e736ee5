// The platform seam: everything that differs between POSIX and Windows. One implementation
// file per platform (platform_posix.cpp, platform_windows.cpp); the rest of the code is portable.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/write_outcome.h"

namespace varnel::platform {

// Puts the standard streams in the state the daemon needs: binary mode on Windows (no CRLF
// translation either way), and on POSIX a write to a closed pipe fails with an error instead
// of killing the process with SIGPIPE.
void prepareStandardStreams();

struct ReadResult {
  size_t bytes = 0;  // bytes placed in the buffer; 0 with !failed means end of input
  bool failed = false;
  std::string error;  // the failure's message when failed
};

// One read from standard input into `buffer` (which is not empty). The host closing its end of
// the pipe is the end of input, not a failure.
ReadResult readStdin(std::span<char> buffer);

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::Written;
  std::string error;  // the failure's message, closed or failed: "write /dev/stdout: ..."
};

// Hands all of `bytes` to standard output at once (continuing after a partial write). A reader
// that closed its end makes the outcome `closed` (EPIPE on POSIX), any other failure `failed`.
WriteResult writeStdout(std::string_view bytes);

// Writes to standard error, unbuffered; failures are ignored.
void writeStderr(std::string_view bytes);

enum class StandardStream { Output, Error };

// True when the stream is a terminal (a console on Windows), where a person reads it: colour
// and a redrawn progress line make sense there. On Windows this also switches the console to
// understanding ANSI escape sequences, as terminals elsewhere do.
bool isTerminal(StandardStream stream);

// True when the entry met in a folder listing is a link to elsewhere: a symbolic link, and on
// Windows any reparse point (symbolic link or junction), which the standard library there
// does not tell from the folder it leads to.
bool isLink(const std::filesystem::directory_entry& entry);

// What readWholeFile found.
struct FileRead {
  enum class Outcome { Read, Failed, TooLarge };
  Outcome outcome = Outcome::Read;
  uint64_t size = 0;  // the bytes read (for tooLarge: the file's size, refused)
  std::string error;  // why it failed: the system's message, "is a folder", "not a regular file"
};

// Reads the regular file at `path` (in the system's own form, as std::filesystem::path::native
// gives it) into the start of `buffer`, with as few system calls as the system allows: open,
// size, read, close. The buffer only ever grows, and what it holds past the file is left as it
// was, so that reusing one buffer for many files costs no clearing. A file of more than
// `maxBytes` is refused before anything is allocated. The file is read as long as it was when
// opened.
FileRead readWholeFile(const std::filesystem::path::string_type& path, uint64_t maxBytes,
                       std::string& buffer);

// Replaces the contents of the regular file at `path` (as readWholeFile takes it) with `bytes`:
// written to a new file beside it, given the old one's permissions, then renamed over it, so a
// reader sees the old text or the new, never part of one; on POSIX, through a symbolic link, the
// file it leads to. Empty on success, else why it failed (the old file then untouched).
std::string replaceFileContents(const std::filesystem::path::string_type& path,
                                std::string_view bytes);

// From this call on, an interrupt from the keyboard (Ctrl-C: SIGINT on POSIX, the console's
// Ctrl-C and Ctrl-Break events on Windows) no longer ends the process at once: it is recorded,
// for interrupted() to tell, so that the program can tidy the terminal and stop its threads.
void watchInterrupts();

// True once an interrupt arrived after watchInterrupts().
bool interrupted();

// What tells one folder from another, whatever the path that reaches it: the device (volume)
// and the file's number on it. Two links to one folder give the same identity.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` leads to (links followed); nothing when it cannot be looked at.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// Sets the C library's allocator up for a long-running process whose requests are now and
// then much larger than usual: large blocks go back to the system as soon as they are freed,
// so that an outsized request does not leave its memory resident for the rest of the session.
// Call once, before anything is allocated on other threads.
void prepareAllocator();

// Runs `task` on a thread whose stack reserves `stackBytes` of address space, waits for it and
// returns its result. The calling thread does nothing meanwhile, so there is still one thread
// of control.
int runWithLargeStack(size_t stackBytes, const std::function<int()>& task);

}  // namespace varnel::platform
