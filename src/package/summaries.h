// What each function of a package may do to its locks, as its callers see it: the locks it
// takes on some path, directly or through the calls it makes to the package's functions,
// named relative to its receiver and parameters so that a caller can put its own names in.
// Computed to a bounded fixed point over the package's call graph, recursion included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/function_scope.h"

namespace varnel::package {

// A lock a function may take.
struct Acquired {
  std::string lockClass;  // empty: named only through its root
  Root root = Root::Local;
  uint32_t parameter = 0;
  // After the root ("s" of the callee, the argument of a parameter): ".mu". For Root::Variable,
  // the whole text ("mu", "registry.mu"); for Root::Local, nothing (known by its class only).
  std::string rest;
  std::string_view lockType;  // "Lock" or "RLock"
  bool shared = false;        // a caller's value of the root shares the lock
  uint32_t file = 0;          // where it is taken in the end
  int64_t line = 0;
  int32_t via = -1;            // the callee it is taken through (a function index), or -1
  uint32_t viaEntry = 0;       // the entry in that callee's `acquires`
  uint8_t depth = 0;           // calls between the function and the acquisition
  // In `drops`: the function also takes that mutex (it drops the caller's lock for a while);
  // without it, it is a release helper (`unlockAndFlush`), the caller's lock released for good.
  bool reacquires = false;
};

// How a call's receiver or argument reads in the caller.
struct Binding {
  bool plain = false;  // a name path the caller names its locks by
  Root root = Root::Local;
  uint32_t parameter = 0;
  std::string rest;  // for Root::Variable, the whole text
  bool shared = false;
  bool fresh = false;  // a value the caller made itself: the callee's locks of it are its own
};

// Binding of a text in a function: what nameLock says of it.
Binding bindingOf(const FunctionScope& scope, std::string_view text);

struct CallEdge {
  uint32_t callee = 0;
  Binding receiver;
  std::vector<Binding> arguments;
};

struct FunctionSummary {
  std::vector<Acquired> direct;  // taken in its own body
  std::vector<CallEdge> calls;   // the calls of its body to the package's functions
  std::vector<Acquired> acquires;  // filled by completeSummaries: direct, then through calls
  // The caller's locks it releases while holding none of them (and takes again, as a rule):
  // its own, and through its calls (filled by completeSummaries).
  std::vector<Acquired> dropsDirect;
  std::vector<Acquired> drops;
};

// The bounds that keep the fixed point linear in the package's size.
inline constexpr size_t kMaxAcquired = 64;      // entries per function
inline constexpr uint8_t kMaxCallDepth = 16;    // calls from a function to an acquisition
inline constexpr size_t kMaxPathBytes = 200;    // the length of a composed name

// Adds `entry` to `list` unless the list names that lock already or is full (kMaxAcquired);
// whether it was added.
bool addAcquired(std::vector<Acquired>& list, Acquired&& entry);

// Fills every summary's `acquires` and `drops`, to their fixed point: each entry a function
// gains is passed once through each call to it, so the work is linear in the call edges
// (kMaxAcquired entries per function at most).
void completeSummaries(std::vector<FunctionSummary>& summaries);

// The text the caller of `target` names the callee's `entry` by ("s.conn" + ".mu"), or empty
// when it has none for it.
std::string textAtCall(const Acquired& entry, const CallTarget& target);

// `entry` of `callee`'s summary (at `entryIndex`) as the caller of `edge` names it, or nothing
// when the caller cannot name it.
std::optional<Acquired> throughCall(const Acquired& entry, const CallEdge& edge, uint32_t callee,
                                    uint32_t entryIndex);

}  // namespace varnel::package
