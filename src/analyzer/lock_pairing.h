// Pairing the lock events of one function body: each release with the most recent pending
// acquisition of the same receiver text and lock type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varnel::analyzer {

// Declared in analyzer.h, which holds a LockPairing in its workspace.
struct LockScope;
struct lockEvent;

// Keeps the pending acquisitions indexed by receiver text and lock type, so a release finds
// its acquisition without looking at any other: a hostile body of many distinct pending locks
// and as many unmatched releases costs one lookup per event, not a search of the pending stack.
// The buffers are kept from one call to the next, and a call clears only what the previous one
// used, so a huge function followed by many small ones costs no more than their events.
class LockPairing {
 public:
  // Pairs `events` (one body's, in source order) into `scopes` (cleared first), in the order of
  // their releases. Unmatched releases and acquisitions still pending at the end are dropped. A
  // deferred release holds its lock up to the line before `endLine` (the function's closing
  // line). The receiver texts of the paired releases are moved into the scopes; the
  // acquisitions' texts must stay in place while this runs.
  void pair(std::span<lockEvent> events, int64_t endLine, std::vector<LockScope>& scopes);

  // Frees each buffer holding more than `keptBytes` (see analyzer::Workspace).
  void releaseStorageOver(size_t keptBytes);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // One pending acquisition, linked to the one below it on the stack of the same lock: the
  // pending acquisitions of each lock form their own stack inside one array.
  struct Pending {
    int64_t line;
    uint32_t below;  // index in pending_ of the next older acquisition of the same lock, or kNone
  };

  // One lock (receiver text and lock type) and the top of its stack of pending acquisitions.
  // Small, so that the table of a function with hundreds of thousands of locks stays small.
  struct Lock {
    uint32_t keyEvent = kNone;  // the acquisition that named the lock first; kNone: a free slot
    uint32_t hash = 0;
    uint32_t top = kNone;
  };

  // The slot of the lock `event` names: its own, or the free one where it would go.
  Lock& find(std::span<const lockEvent> events, const lockEvent& event, uint32_t hash);
  void grow();

  std::vector<Pending> pending_;
  // An open-addressing table (linear probing; the size a power of two, at most half full).
  std::vector<Lock> locks_;
  std::vector<uint32_t> usedSlots_;  // the slots in use, so clearing costs what was used
};

}  // namespace varnel::analyzer
