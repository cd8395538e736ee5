#include "analyzer/lock_pairing.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>

#include "storage/reused_buffers.h"

namespace varnel::analyzer {

uint32_t LockPairing::lockHash(std::string_view varName, std::string_view lockType) {
  // The two lock types flip the lowest bit, so two locks of the same text and different types
  // never have the same hash: comparing hashes and texts compares the types too.
  const uint64_t name = std::hash<std::string_view>{}(varName);
  return static_cast<uint32_t>(name ^ (name >> 32)) ^ (lockType == "RLock" ? 1 : 0);
}

std::string_view LockPairing::textOf(size_t lock) const {
  const size_t end = lock + 1 < locks_.size() ? locks_[lock + 1].textBegin : texts_.size();
  return std::string_view(texts_).substr(locks_[lock].textBegin, end - locks_[lock].textBegin);
}

uint32_t& LockPairing::slotOf(std::string_view varName, uint32_t hash) {
  const size_t mask = slotCount_ - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint32_t& entry = slots_[slot];
    if (entry == kFreeSlot) return entry;
    const size_t lock = entry - 1;
    if (locks_[lock].hash == hash && textOf(lock) == varName) return entry;
  }
}

void LockPairing::makeSlots(size_t count) {
  std::unique_ptr<uint32_t[], FreeSlots> slots(
      static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))));
  if (!slots) throw std::bad_alloc();
  const size_t mask = count - 1;
  for (size_t lock = 0; lock < locks_.size(); ++lock) {
    size_t slot = locks_[lock].hash & mask;
    while (slots[slot] != kFreeSlot) slot = (slot + 1) & mask;
    slots[slot] = static_cast<uint32_t>(lock + 1);
  }
  slots_ = std::move(slots);
  slotCount_ = count;
}

void LockPairing::forgetBody() {
  // Free the slots of the last body's locks one by one: after a huge body, a small one must
  // not pay for clearing the whole table.
  const size_t mask = slotCount_ - 1;
  for (size_t lock = 0; lock < locks_.size(); ++lock) {
    size_t slot = locks_[lock].hash & mask;
    while (slots_[slot] != lock + 1) slot = (slot + 1) & mask;
    slots_[slot] = kFreeSlot;
  }
  pending_.clear();
  locks_.clear();
  texts_.clear();
}

void LockPairing::startBody(size_t acquisitions) {
  forgetBody();
  // Every acquisition pushes one entry and names at most one new lock. Storage reserved but
  // not reached is never touched, so a body of few distinct locks pays only for what it uses.
  pending_.reserve(acquisitions);
  locks_.reserve(acquisitions);
  const size_t slots = std::bit_ceil(std::max<size_t>(16, 2 * acquisitions));
  if (slotCount_ < slots) makeSlots(slots);
}

void LockPairing::acquire(std::string_view varName, uint32_t hash, syntax::Pos pos) {
  if (2 * (locks_.size() + 1) > slotCount_) makeSlots(std::max<size_t>(16, 2 * slotCount_));
  uint32_t& slot = slotOf(varName, hash);
  if (slot == kFreeSlot) {
    locks_.push_back({texts_.size(), hash, kNone});
    texts_ += varName;
    slot = static_cast<uint32_t>(locks_.size());
  }
  Lock& lock = locks_[slot - 1];
  pending_.push_back({pos, lock.top});
  lock.top = static_cast<uint32_t>(pending_.size() - 1);
}

std::optional<syntax::Pos> LockPairing::release(std::string_view varName, uint32_t hash) {
  if (locks_.empty()) return std::nullopt;
  const uint32_t slot = slotOf(varName, hash);
  if (slot == kFreeSlot) return std::nullopt;
  Lock& lock = locks_[slot - 1];
  if (lock.top == kNone) return std::nullopt;
  const Pending taken = pending_[lock.top];
  lock.top = taken.below;
  return taken.pos;
}

void LockPairing::releaseStorageOver(size_t keptBytes) {
  // Free slots are marked in the table itself: a table that is kept must be cleared before the
  // list of locks naming its used slots is freed; one that is freed needs no clearing.
  if (slotCount_ * sizeof(uint32_t) > keptBytes) {
    slots_.reset();
    slotCount_ = 0;
    locks_.clear();
  }
  forgetBody();
  storage::releaseStorageOver(pending_, keptBytes);
  storage::releaseStorageOver(locks_, keptBytes);
  storage::releaseStorageOver(texts_, keptBytes);
}

}  // namespace varnel::analyzer
