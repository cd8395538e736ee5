// The lists that processFile's pairing of one function body works in (analyzer::Workspace keeps
// them from body to body). Internal to src/analyzer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/lock_call.h"
#include "analyzer/lock_pairing.h"
#include "analyzer/lock_scope.h"

namespace varnel::analyzer {

// A scope as paired, before merging, with the calls that made it (while they are recorded).
struct PairedCalls {
  std::string varName;
  std::string_view lockType;
  int64_t startLine = 0;
  ScopeCall acquire;
  ScopeCall release;
};

// The lists the analysis of one function body works in, reused from body to body.
struct BodyLists {
  // How many calls ahead of the one being paired their receivers are rendered and their table
  // slots fetched (see pairCalls).
  static constexpr size_t kLookahead = 8;

  std::vector<LockCall> calls;  // the body's lock and unlock calls, in text order
  std::array<ReceiverAhead, kLookahead + 1> ahead;  // the receivers of the next calls, a ring
  LockPairing pairing;                              // the acquisitions awaiting their release
  std::vector<LockScope> scopes;                    // the body's scopes: paired, then merged

  // Only while the calls of the scopes are recorded (processFile's `scopeCalls`):
  std::vector<syntax::Pos> callEnds;  // where each of `calls` ends
  std::vector<PairedCalls> pairs;     // each scope before merging and the two calls that made it
};

}  // namespace varnel::analyzer
