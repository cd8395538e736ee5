// What the analysis finds: the scopes in which a lock is held, and the calls that make them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "syntax/tree.h"

namespace varnel::analyzer {

// One range of lines of one function during which a lock is held.
struct LockScope {
  int64_t StartLine = 0;      // line of the call that took the lock
  int64_t EndLine = 0;        // line of the releasing call (or, deferred, the line before the end)
  std::string VarName;        // receiver text, as recvString renders it
  std::string_view LockType;  // "Lock" or "RLock" (static text)
  bool IsDefer = false;       // released by a deferred call (any of the merged scopes)

  friend bool operator==(const LockScope&, const LockScope&) = default;
};

// A lock or unlock call that was paired into a scope, for a reader that shows the calls making
// each scope (an editor highlighting them). Its text runs from the receiver's first byte to just
// past the closing parenthesis.
struct ScopeCall {
  syntax::Pos start = 0;
  syntax::Pos end = 0;
  uint32_t scope = 0;   // index in FileScopes::scopes of the (merged) scope it belongs to
  bool isLock = false;  // takes the lock (Lock, RLock) or releases it (Unlock, RUnlock)

  friend bool operator==(const ScopeCall&, const ScopeCall&) = default;
};

}  // namespace varnel::analyzer
