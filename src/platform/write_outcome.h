// What a failed write to standard output means. Kept apart from the system calls (and from
// <windows.h>) so the Windows mapping can be tested on every platform.
#pragma once

#include <cstdint>

namespace varnel::platform {

// closed: the reader went away (a pager quit, `head` had enough): nothing is wrong with the
// writer, it only has nobody to write for. failed: any other failure (a full disk, a bad handle).
enum class WriteOutcome { Written, Closed, Failed };

// The Windows error codes (winerror.h) that WriteFile gives on a pipe whose reader closed its
// end: ERROR_NO_DATA on Windows, ERROR_PIPE_NOT_CONNECTED under wine, ERROR_BROKEN_PIPE from
// some pipes of both.
inline constexpr std::uint32_t kErrorBrokenPipeOnWrite = 109;
inline constexpr std::uint32_t kErrorNoData = 232;
inline constexpr std::uint32_t kErrorPipeNotConnected = 233;

// `lastError` is GetLastError() after a failed WriteFile.
constexpr WriteOutcome classifyWriteError(std::uint32_t lastError) {
  switch (lastError) {
    case kErrorBrokenPipeOnWrite:
    case kErrorNoData:
    case kErrorPipeNotConnected:
      return WriteOutcome::Closed;
    default:
      return WriteOutcome::Failed;
  }
}

}  // namespace varnel::platform
