// The indexed pairing against the search it replaces: random event sequences (seeded, so every
// run checks the same ones) must pair exactly as a search of the pending stack from the top.
#include "analyzer/lock_pairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "analyzer/analyzer.h"

namespace varnel::analyzer {
namespace {

// The straightforward pairing: every release searches the pending acquisitions from the most
// recent one down and removes the first of the same receiver text and lock type.
std::vector<LockScope> pairBySearch(std::vector<lockEvent> events, int64_t endLine) {
  std::vector<LockScope> scopes;
  std::vector<const lockEvent*> pending;
  for (const lockEvent& event : events) {
    if (event.isLock) {
      pending.push_back(&event);
      continue;
    }
    auto match = std::find_if(pending.rbegin(), pending.rend(), [&](const lockEvent* taken) {
      return taken->varName == event.varName && taken->lockType == event.lockType;
    });
    if (match == pending.rend()) continue;
    const int64_t start = (*match)->line;
    scopes.push_back({start, event.isDefer ? std::max(endLine - 1, start) : event.line,
                      event.varName, event.lockType, event.isDefer});
    pending.erase(std::next(match).base());
  }
  return scopes;
}

// Few receivers and both lock types, so that matches, misses, interleavings and repeated
// receivers all come up often.
std::vector<lockEvent> randomEvents(std::mt19937& random) {
  static constexpr std::array<std::string_view, 5> kReceivers{"a", "b", "s.mu", "", "m[...]"};
  static constexpr std::array<std::string_view, 2> kLockTypes{"Lock", "RLock"};
  std::vector<lockEvent> events(random() % 40);
  int64_t line = 1;
  for (lockEvent& event : events) {
    line += random() % 3;
    event.line = line;
    event.varName = kReceivers[random() % kReceivers.size()];
    event.lockType = kLockTypes[random() % kLockTypes.size()];
    event.isLock = random() % 2 == 0;
    event.isDefer = random() % 4 == 0;
  }
  return events;
}

TEST(LockPairing, PairsAsTheSearchFromTheTopDoes) {
  std::mt19937 random(20240613);
  LockPairing pairing;  // one for all sequences, as a request reuses it from function to function
  std::vector<LockScope> got;
  for (int round = 0; round < 5000; ++round) {
    std::vector<lockEvent> events = randomEvents(random);
    const int64_t endLine = (events.empty() ? 1 : events.back().line) + random() % 3;
    const std::vector<LockScope> want = pairBySearch(events, endLine);
    pairing.pair(events, endLine, got);
    ASSERT_EQ(got, want) << "round " << round;
    // Now and then free the storage, as the request loop does after an outsized text.
    if (round % 97 == 0) pairing.releaseStorageOver(0);
  }
}

}  // namespace
}  // namespace varnel::analyzer
