// Real-world shaped files: the lock patterns Go code actually uses.
#include <gtest/gtest.h>

#include "analyzer/analyzer.h"
#include "platform/platform.h"
#include "scope_format.h"
#include "syntax/parser.h"

namespace varnel::analyzer {
namespace {

using testing::formatResult;

// Passes only a name and a text, so these tests cover processFile with its default workspace, mode
// and numbering. The parser recurses with nesting, which is why even these small fixtures go
// through the large stack.
std::string analyze(std::string_view src) {
  FileScopes result;
  platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
    result = processFile("fixture.go", src);
    return 0;
  });
  return formatResult(result);
}

// Shows the two ways a scope can end, side by side on the same field: an explicit release ends it
// on the release's own line, a deferred one on the line above the function's closing brace.
TEST(RealWorld, MutexFieldGuardingAMap) {
  const char* src =
      "package cache\n"                            // 1
      "\n"                                         // 2
      "import \"sync\"\n"                          // 3
      "\n"                                         // 4
      "type Counter struct {\n"                    // 5
      "\tmu     sync.Mutex\n"                      // 6
      "\tcounts map[string]int\n"                  // 7
      "}\n"                                        // 8
      "\n"                                         // 9
      "func (c *Counter) Inc(key string) {\n"      // 10
      "\tc.mu.Lock()\n"                            // 11
      "\tc.counts[key]++\n"                        // 12
      "\tc.mu.Unlock()\n"                          // 13
      "}\n"                                        // 14
      "\n"                                         // 15
      "func (c *Counter) Get(key string) int {\n"  // 16
      "\tc.mu.Lock()\n"                            // 17
      "\tdefer c.mu.Unlock()\n"                    // 18
      "\treturn c.counts[key]\n"                   // 19
      "}\n";                                       // 20
  // Inc releases on 13, so its scope is 11-13. Get has its brace on 20, so its scope ends on 19.
  // Both locks are named c.mu, but they belong to different functions and are neither paired nor
  // merged with each other.
  EXPECT_EQ(analyze(src), "c.mu Lock 11-13; c.mu Lock 17-19 defer");
}

// One function takes the same mutex first for reading and then for writing. The kinds must be kept
// apart: RUnlock may close only the RLock, and the deferred Unlock only the Lock.
TEST(RealWorld, ReadWriteCacheWithFastAndSlowPath) {
  const char* src =
      "package cache\n"                                                 // 1
      "\n"                                                              // 2
      "import \"sync\"\n"                                               // 3
      "\n"                                                              // 4
      "type Cache struct {\n"                                           // 5
      "\tmu    sync.RWMutex\n"                                          // 6
      "\titems map[string][]byte\n"                                     // 7
      "}\n"                                                             // 8
      "\n"                                                              // 9
      "func (c *Cache) Get(key string, load func() []byte) []byte {\n"  // 10
      "\tc.mu.RLock()\n"                                                // 11
      "\tv, ok := c.items[key]\n"                                       // 12
      "\tc.mu.RUnlock()\n"                                              // 13
      "\tif ok {\n"                                                     // 14
      "\t\treturn v\n"                                                  // 15
      "\t}\n"                                                           // 16
      "\tc.mu.Lock()\n"                                                 // 17
      "\tdefer c.mu.Unlock()\n"                                         // 18
      "\tif v, ok := c.items[key]; ok {\n"                              // 19
      "\t\treturn v\n"                                                  // 20
      "\t}\n"                                                           // 21
      "\tv = load()\n"                                                  // 22
      "\tc.items[key] = v\n"                                            // 23
      "\treturn v\n"                                                    // 24
      "}\n";                                                            // 25
  // The write scope starts on 17 and ends above the brace on 25, so at 24; the returns on 15 and
  // 20 do not shorten either scope. For equal names Lock is listed before RLock, which is why
  // 17-24 comes ahead of 11-13 although it is later in the text.
  EXPECT_EQ(analyze(src), "c.mu Lock 17-24 defer; c.mu RLock 11-13");
}

// Covers receivers that contain an index expression, and a lock taken and released inside a loop
// body. Pairing works on the text, so the loop in Each yields one scope however often it would
// run.
TEST(RealWorld, ShardedLockTable) {
  const char* src =
      "package shard\n"                                 // 1
      "\n"                                              // 2
      "func (t *Table) Put(k string, v int) {\n"        // 3
      "\ti := t.index(k)\n"                             // 4
      "\tt.shards[i].mu.Lock()\n"                       // 5
      "\tt.shards[i].m[k] = v\n"                        // 6
      "\tt.shards[i].mu.Unlock()\n"                     // 7
      "}\n"                                             // 8
      "\n"                                              // 9
      "func (t *Table) Each(fn func(string, int)) {\n"  // 10
      "\tfor i := range t.shards {\n"                   // 11
      "\t\ts := &t.shards[i]\n"                         // 12
      "\t\ts.mu.RLock()\n"                              // 13
      "\t\tfor k, v := range s.m {\n"                   // 14
      "\t\t\tfn(k, v)\n"                                // 15
      "\t\t}\n"                                         // 16
      "\t\ts.mu.RUnlock()\n"                            // 17
      "\t}\n"                                           // 18
      "}\n";                                            // 19
  // The index i is rendered as [...], which gives t.shards[...].mu. In Each the lock is reached
  // through the local s, and the scope is named after that text, s.mu, without tracing s back to
  // t.shards[i].
  EXPECT_EQ(analyze(src), "t.shards[...].mu Lock 5-7; s.mu RLock 13-17");
}

// The first literal locks the same p.mu as the function around it, and lies within that function's
// locked lines. This would go wrong if events of a literal were mixed with those of its enclosing
// function.
TEST(RealWorld, GoroutinesStartedWithLiteralsThatLock) {
  const char* src =
      "package worker\n"                 // 1
      "\n"                               // 2
      "func (p *Pool) Start(n int) {\n"  // 3
      "\tp.mu.Lock()\n"                  // 4
      "\tfor i := 0; i < n; i++ {\n"     // 5
      "\t\tgo func(id int) {\n"          // 6
      "\t\t\tp.mu.Lock()\n"              // 7
      "\t\t\tp.active++\n"               // 8
      "\t\t\tp.mu.Unlock()\n"            // 9
      "\t\t\tp.run(id)\n"                // 10
      "\t\t}(i)\n"                       // 11
      "\t}\n"                            // 12
      "\tp.mu.Unlock()\n"                // 13
      "\tgo func() {\n"                  // 14
      "\t\tp.stats.Lock()\n"             // 15
      "\t\tdefer p.stats.Unlock()\n"     // 16
      "\t\tp.started = true\n"           // 17
      "\t}()\n"                          // 18
      "}\n";                             // 19
  // Within a single body 7-9 would be absorbed into 4-13, since overlapping ranges of one lock
  // merge. It survives because the literal is a body of its own. The second literal closes on 18,
  // so its deferred scope ends on 17 rather than above the function's brace on 19. The order is
  // the function first, then its literals as they appear.
  EXPECT_EQ(analyze(src), "p.mu Lock 4-13; p.mu Lock 7-9; p.stats Lock 15-17 defer");
}

// A deferred release holds on every path out of the function, so returns in the middle must
// neither split the scope nor end it early.
TEST(RealWorld, EarlyReturnsUnderADeferredUnlock) {
  const char* src =
      "package store\n"                                                // 1
      "\n"                                                             // 2
      "func (s *Store) Update(id int, f func(*Item) error) error {\n"  // 3
      "\ts.mu.Lock()\n"                                                // 4
      "\tdefer s.mu.Unlock()\n"                                        // 5
      "\titem, ok := s.items[id]\n"                                    // 6
      "\tif !ok {\n"                                                   // 7
      "\t\treturn ErrNotFound\n"                                       // 8
      "\t}\n"                                                          // 9
      "\tif err := f(item); err != nil {\n"                            // 10
      "\t\treturn err\n"                                               // 11
      "\t}\n"                                                          // 12
      "\ts.version++\n"                                                // 13
      "\treturn nil\n"                                                 // 14
      "}\n";                                                           // 15
  // The returns on 8 and 11 leave no trace: there is one scope, from the Lock on 4 to the line
  // above the brace on 15.
  EXPECT_EQ(analyze(src), "s.mu Lock 4-14 defer");
}

}  // namespace
}  // namespace varnel::analyzer
