#include "analyzer/lock_pairing.h"

#include <algorithm>
#include <functional>

#include "analyzer/analyzer.h"
#include "syntax/buffer_trim.h"

namespace varnel::analyzer {

namespace {

uint32_t lockHash(const lockEvent& event) {
  const uint64_t name = std::hash<std::string_view>{}(event.varName);
  // Two lock types only: they flip the lowest bit, which selects the slot.
  return static_cast<uint32_t>(name ^ (name >> 32)) ^ (event.lockType == "RLock" ? 1 : 0);
}

}  // namespace

LockPairing::Lock& LockPairing::find(std::span<const lockEvent> events, const lockEvent& event,
                                     uint32_t hash) {
  const size_t mask = locks_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    Lock& lock = locks_[slot];
    if (lock.keyEvent == kNone) return lock;
    const lockEvent& named = events[lock.keyEvent];
    if (lock.hash == hash && named.varName == event.varName && named.lockType == event.lockType) {
      return lock;
    }
  }
}

void LockPairing::grow() {
  std::vector<Lock> old = std::move(locks_);
  locks_.assign(std::max<size_t>(16, 2 * old.size()), Lock{});
  const size_t mask = locks_.size() - 1;
  for (uint32_t& slot : usedSlots_) {
    const Lock& lock = old[slot];
    size_t to = lock.hash & mask;
    while (locks_[to].keyEvent != kNone) to = (to + 1) & mask;
    locks_[to] = lock;
    slot = static_cast<uint32_t>(to);
  }
}

void LockPairing::pair(std::span<lockEvent> events, int64_t endLine,
                       std::vector<LockScope>& scopes) {
  pending_.clear();
  for (uint32_t slot : usedSlots_) locks_[slot] = Lock{};
  usedSlots_.clear();

  scopes.clear();
  scopes.reserve(events.size() / 2);
  for (lockEvent& event : events) {
    const uint32_t hash = lockHash(event);
    if (event.isLock) {
      if (2 * (usedSlots_.size() + 1) > locks_.size()) grow();
      Lock& lock = find(events, event, hash);
      if (lock.keyEvent == kNone) {
        lock = Lock{static_cast<uint32_t>(&event - events.data()), hash, kNone};
        usedSlots_.push_back(static_cast<uint32_t>(&lock - locks_.data()));
      }
      pending_.push_back({event.line, lock.top});
      lock.top = static_cast<uint32_t>(pending_.size() - 1);
      continue;
    }
    if (locks_.empty()) continue;
    Lock& lock = find(events, event, hash);
    if (lock.top == kNone) continue;  // nothing to release (or no such lock): dropped
    const Pending taken = pending_[lock.top];
    lock.top = taken.below;

    LockScope scope;
    scope.StartLine = taken.line;
    // A deferred release holds the lock until the function returns: up to the line before
    // the closing brace, but never before the lock was taken.
    scope.EndLine = event.isDefer ? std::max(endLine - 1, scope.StartLine) : event.line;
    scope.VarName = std::move(event.varName);
    scope.LockType = event.lockType;
    scope.IsDefer = event.isDefer;
    scopes.push_back(std::move(scope));
  }
  // acquisitions still pending are dropped
}

void LockPairing::releaseStorageOver(size_t keptBytes) {
  // Free slots are marked in the table itself: unmark the last call's slots first, so that
  // freeing the list of them (or the table) loses nothing the next call must clear.
  for (uint32_t slot : usedSlots_) locks_[slot] = Lock{};
  usedSlots_.clear();
  syntax::releaseStorageOver(pending_, keptBytes);
  syntax::releaseStorageOver(usedSlots_, keptBytes);
  syntax::releaseStorageOver(locks_, keptBytes);
}

}  // namespace varnel::analyzer
