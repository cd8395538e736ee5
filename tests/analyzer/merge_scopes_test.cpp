/*
 * Runs mergeScopes on small hand-made lists and compares the formatted result with one expected
 * string per case. Scopes join only when receiver and lock type are both equal, and the output is
 * ordered by receiver, then type, then start line. Input order does not matter.
 */
#include <gtest/gtest.h>

#include "analyzer/analyzer.h"
#include "analyzer/pairing_steps.h"
#include "scope_format.h"

namespace varnel::analyzer {
namespace {

using testing::formatScopes;

// Takes the receiver and type first, unlike the fields of LockScope, so that a row reads like its
// expected text.
LockScope scope(std::string var, std::string_view type, int64_t start, int64_t end,
                bool isDefer = false) {
  return {start, end, std::move(var), type, isDefer};
}

struct MergeCase {
  const char* name;
  std::vector<LockScope> in;
  const char* want;
};

// Scopes merge when the next start is not past the current end: 3-5 and 5-8 give 3-8, but 6-8
// stays apart. The inverted 10-3 sorts after 4-5 and, as 10 is past 5, stays separate.
TEST(MergeScopes, Table) {
  const MergeCase cases[] = {
      {"empty stays empty", {}, "[]"},
      {"single is unchanged", {scope("mu", "Lock", 5, 3)}, "mu Lock 5-3"},
      {"nested merge", {scope("mu", "Lock", 3, 4), scope("mu", "Lock", 2, 5)}, "mu Lock 2-5"},
      {"touching on a line merge",
       {scope("mu", "Lock", 3, 5), scope("mu", "Lock", 5, 8)},
       "mu Lock 3-8"},
      {"consecutive lines stay apart",
       {scope("mu", "Lock", 3, 5), scope("mu", "Lock", 6, 8)},
       "mu Lock 3-5; mu Lock 6-8"},
      {"defer flag spreads to the merged scope",
       {scope("mu", "Lock", 2, 9, true), scope("mu", "Lock", 4, 6)},
       "mu Lock 2-9 defer"},
      {"a later scope inside keeps the larger end",
       {scope("mu", "Lock", 2, 9), scope("mu", "Lock", 4, 6, true)},
       "mu Lock 2-9 defer"},
      {"lock types do not merge and sort byte-wise",
       {scope("mu", "RLock", 2, 9), scope("mu", "Lock", 2, 9)},
       "mu Lock 2-9; mu RLock 2-9"},
      {"receivers sort byte-wise (upper case first)",
       {scope("b", "Lock", 1, 2), scope("a", "Lock", 5, 6), scope("B", "Lock", 9, 9)},
       "B Lock 9-9; a Lock 5-6; b Lock 1-2"},
      {"inverted range from a line directive is compared as it is",
       {scope("mu", "Lock", 10, 3), scope("mu", "Lock", 4, 5)},
       "mu Lock 4-5; mu Lock 10-3"},
      {"chain of three",
       {scope("mu", "Lock", 7, 9), scope("mu", "Lock", 1, 4), scope("mu", "Lock", 4, 7)},
       "mu Lock 1-9"},
  };
  for (const MergeCase& c : cases) {
    std::optional<std::vector<LockScope>> merged = mergeScopes(c.in);
    EXPECT_EQ(formatScopes(merged), c.want) << c.name;
  }
}

}  // namespace
}  // namespace varnel::analyzer
