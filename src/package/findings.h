// What the lock checks across a package find: one record per finding, naming the lines
// involved so that a reader can check it in seconds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::package {

enum class FindingKind : uint8_t {
#define FINDING_KIND(kind, name, level, description) kind,
#include "package/finding_kinds.def"
#undef FINDING_KIND
};

struct FindingKindRow {
  FindingKind kind;
  std::string_view name;
  std::string_view sarifLevel;
  std::string_view description;
};

inline constexpr auto kFindingKinds = std::to_array<FindingKindRow>({
#define FINDING_KIND(kind, name, level, description) {FindingKind::kind, name, level, description},
#include "package/finding_kinds.def"
#undef FINDING_KIND
});

inline std::string_view findingKindName(FindingKind kind) {
  return kFindingKinds[static_cast<size_t>(kind)].name;
}

// The kind of that name, if there is one.
std::optional<FindingKind> findingKindNamed(std::string_view name);

// A set of kinds, one bit each.
class FindingKinds {
 public:
  static FindingKinds all() {
    FindingKinds kinds;
    kinds.bits_ = (uint32_t{1} << kFindingKinds.size()) - 1;
    return kinds;
  }
  void add(FindingKind kind) { bits_ |= uint32_t{1} << static_cast<unsigned>(kind); }
  bool has(FindingKind kind) const { return (bits_ >> static_cast<unsigned>(kind)) & 1; }
  bool empty() const { return bits_ == 0; }

 private:
  uint32_t bits_ = 0;
};

// Another line a finding involves: where the lock was taken, the callee that takes it again,
// the other order.
struct RelatedSite {
  uint32_t file = 0;  // index in the package's files
  int64_t line = 0;
  std::string message;

  friend bool operator==(const RelatedSite&, const RelatedSite&) = default;
};

// A byte range of the finding's file.
struct ByteRange {
  uint32_t start = 0;
  uint32_t end = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// What a quick fix of a finding (src/fixes) edits, filled by the checks only where they know
// the fix safe: the edit removes the finding and brings no other. `sites` is empty when none is.
// - deferred-lock, bad-release: the method name of the call, to become `release`;
// - leak: each return that leaves the lock held (a ReturnStmt, or the body's closing brace
//   where the path falls off the end), to be preceded by `receiver.release()`;
// - double-lock on a loop's next iteration: each continue that brings the lock around, to be
//   preceded by `receiver.release()`.
//   With `deferAfter` too, the leak may instead be released by `defer receiver.release()` put
//   after the acquisition (the call at deferAfter), `releases` (each call right before a return
//   or the body's closing brace at `bodyEnd`) removed.
struct FixSites {
  std::string receiver;       // the lock's receiver as written where it was taken: "s.mu"
  std::string_view release;   // "Unlock" or "RUnlock"
  std::vector<ByteRange> sites;  // ascending
  std::optional<ByteRange> deferAfter;
  std::vector<ByteRange> releases;  // ascending
  uint32_t bodyEnd = 0;

  friend bool operator==(const FixSites&, const FixSites&) = default;
};

struct Finding {
  FindingKind kind = FindingKind::DoubleLock;
  uint32_t file = 0;  // index in the package's files
  int64_t line = 0;
  std::string message;
  std::vector<RelatedSite> related;
  FixSites fix;

  friend bool operator==(const Finding&, const Finding&) = default;
};

}  // namespace varnel::package
