// Lock and unlock calls as the analysis of a body keeps them: small records that name the
// receiver expression, whose text is rendered (and whose line is looked up) only when needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/tree.h"

namespace varnel::analyzer {

// One row of the table of lock method names: what calling that method does.
struct LockMethod {
  std::string_view name;
  bool isLock;                // takes the lock (Lock, RLock) or releases it (Unlock, RUnlock)
  std::string_view lockType;  // "Lock" for the exclusive pair, "RLock" for the shared pair
};

// Matched exactly, with case: TryLock, LOCK or lock are ordinary methods.
inline constexpr std::array<LockMethod, 4> kLockMethods{{
    {"Lock", true, "Lock"},
    {"Unlock", false, "Lock"},
    {"RLock", true, "RLock"},
    {"RUnlock", false, "RLock"},
}};

// A scope needs an acquisition, and the name of every acquiring method holds this text: a text
// without it holds no scope, whatever its syntax, and need not be parsed to know it. (A Go
// identifier is spelled out byte for byte in the text: no escape or line splice can hide one.)
inline constexpr std::string_view kAcquisitionMark = "Lock";
static_assert([] {
  for (const LockMethod& method : kLockMethods) {
    if (method.isLock && method.name.find(kAcquisitionMark) == std::string_view::npos) return false;
  }
  return true;
}());

// And the name of every releasing method holds this one: a function whose body holds neither
// text neither takes nor releases a lock. One that only releases is walked too, for the locks
// it releases of its caller's (a release helper: `unlockAndReset` called with c.mu held).
inline constexpr std::string_view kReleaseMark = "Unlock";
static_assert([] {
  for (const LockMethod& method : kLockMethods) {
    if (!method.isLock && method.name.find(kReleaseMark) == std::string_view::npos) return false;
  }
  return true;
}());

inline bool namesALockMethod(std::string_view text) {
  return text.find(kAcquisitionMark) != std::string_view::npos ||
         text.find(kReleaseMark) != std::string_view::npos;
}

// A recognized call: a lockEvent without its receiver text and line. A body of hundreds of
// thousands of calls keeps twelve bytes per call instead of a string and a line each.
struct LockCall {
  syntax::Pos pos = 0;          // start of the call expression, i.e. of its receiver
  syntax::NodeId receiver = 0;  // the receiver expression (the selector's operand)
  uint8_t methodRow = 0;        // index in kLockMethods
  bool isDefer = false;         // the call of a defer statement

  const LockMethod& method() const { return kLockMethods[methodRow]; }
};
static_assert(sizeof(LockCall) == 12);

// Recognizes `call` (a CallExpr node) as a lock or unlock call. Nothing when it is not.
std::optional<LockCall> recognizeLockCall(const syntax::Tree& tree, syntax::NodeId call,
                                          bool isDefer);

// Renders receiver expressions as recvString does, into storage reused from call to call.
class ReceiverText {
 public:
  // The text of `expr`, valid until the next call.
  std::string_view render(const syntax::Tree& tree, syntax::NodeId expr);

  // Frees each buffer holding more than `keptBytes` (see analyzer::Workspace).
  void releaseStorageOver(size_t keptBytes);

 private:
  std::vector<syntax::NodeId> layers_;  // the selectors, parentheses and indexes around the core
  std::string text_;
};

// A call's receiver, rendered and its lock hashed (LockPairing::lockHash) a few calls before
// the pairing reaches it.
struct ReceiverAhead {
  ReceiverText text;
  std::string_view varName;  // in `text`; meaningful only while its body is paired
  uint32_t lockHash = 0;
};

}  // namespace varnel::analyzer
