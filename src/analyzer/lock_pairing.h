// The pending acquisitions of one function body, indexed so that a release finds the one it
// closes (the most recent pending acquisition of the same receiver text and lock type)
// without looking at any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/token.h"

namespace varnel::analyzer {

// A hostile body of many distinct pending locks and as many unmatched releases costs one
// lookup per call, not a search of the pending stack. The buffers are kept from one body to
// the next, and starting a body clears only what the previous one used, so a huge function
// followed by many small ones costs no more than their calls.
class LockPairing {
 public:
  // Forgets every pending acquisition, for the next body; `acquisitions` (how many the body
  // holds) sizes the storage once instead of growing it call by call.
  void startBody(size_t acquisitions);

  // The hash a lock is looked up by: of its receiver text, with its lock type ("Lock" or
  // "RLock") in the lowest bit.
  static uint32_t lockHash(std::string_view varName, std::string_view lockType);

  // Starts fetching the table slot where the lookup of `hash` begins. The table of a body of
  // many locks is far larger than the caches; fetching the slots of the calls a few ahead
  // while pairing the current one keeps most lookups from waiting on memory.
  void prefetch(uint32_t hash) const {
    if (slotCount_ > 0) __builtin_prefetch(&slots_[hash & (slotCount_ - 1)]);
  }

  // Records a pending acquisition of the lock named by `varName` (with `hash`, its lockHash),
  // taken by the call at `pos`.
  void acquire(std::string_view varName, uint32_t hash, syntax::Pos pos);

  // Removes the most recent pending acquisition of that lock, leaving the others in their
  // order, and returns where its call stands; nothing when none is pending (the release is
  // unmatched).
  std::optional<syntax::Pos> release(std::string_view varName, uint32_t hash);

  // Frees each buffer holding more than `keptBytes` (see analyzer::Workspace).
  void releaseStorageOver(size_t keptBytes);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kFreeSlot = 0;

  // One pending acquisition, linked to the one below it on the stack of the same lock: the
  // pending acquisitions of each lock form their own stack inside one array.
  struct Pending {
    syntax::Pos pos;
    uint32_t below;  // index in pending_ of the next older acquisition of the same lock, or kNone
  };

  // One lock (receiver text and lock type) met in the body, and the top of its stack.
  struct Lock {
    size_t textBegin;  // its receiver text starts here in texts_ and ends where the next begins
    uint32_t hash;     // of the text, with the lock type in its lowest bit
    uint32_t top;      // index in pending_ of its most recent pending acquisition, or kNone
  };

  // Empties the lists and frees the slots of the last body's locks.
  void forgetBody();
  // The slot of the lock named by (`varName`, `hash`): the one holding it, or the free one
  // where it would go.
  uint32_t& slotOf(std::string_view varName, uint32_t hash);
  std::string_view textOf(size_t lock) const;
  // A table of `count` free slots (a power of two) holding the locks of locks_.
  void makeSlots(size_t count);

  std::vector<Pending> pending_;
  std::vector<Lock> locks_;  // in the order the body first acquires them
  std::string texts_;        // their receiver texts, one after the other
  // An open-addressing table over locks_ (linear probing; the size a power of two, at most
  // half full): a lock's index + 1, or kFreeSlot. Allocated by calloc, whose large blocks are
  // fresh pages that the system zeroes only when they are first touched: a table sized for
  // every acquisition of a body costs only the slots its distinct locks reach.
  struct FreeSlots {
    void operator()(uint32_t* slots) const { std::free(slots); }
  };
  std::unique_ptr<uint32_t[], FreeSlots> slots_;
  size_t slotCount_ = 0;
};

}  // namespace varnel::analyzer
