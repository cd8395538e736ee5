// What one read of standard input means for the request loop on Windows. Kept apart from the
// Win32 calls (and from <windows.h>) so the mapping can be tested on every platform.
#pragma once

#include <cstdint>

namespace varnel::platform {

enum class ReadOutcome { Data, EndOfInput, Failure };

// ERROR_BROKEN_PIPE from winerror.h: real Windows fails the read with it once the writer has
// closed its end of the pipe (wine returns 0 bytes instead). Either way that is the host
// closing our input, not a failure.
inline constexpr std::uint32_t kErrorBrokenPipe = 109;

// `succeeded` and `bytesRead` as ReadFile reported them; `lastError` is GetLastError() after a
// failed call.
constexpr ReadOutcome classifyRead(bool succeeded, std::uint32_t bytesRead,
                                   std::uint32_t lastError) {
  if (succeeded) return bytesRead > 0 ? ReadOutcome::Data : ReadOutcome::EndOfInput;
  return lastError == kErrorBrokenPipe ? ReadOutcome::EndOfInput : ReadOutcome::Failure;
}

}  // namespace varnel::platform
