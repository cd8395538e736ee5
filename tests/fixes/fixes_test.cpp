// The quick fixes, one row per shape: the package's text before, the fix's title, the text
// after. Each fix applied must leave a file that parses cleanly, that gofmt has nothing to say
// about (as it had nothing before), without the finding it fixes and without a new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checked_package.h"
#include "fixes/apply.h"
#include "fixes/fixes.h"

namespace varnel::fixes {
namespace {

using package::CheckedPackage;
using package::Finding;
using package::FindingKind;

// What Debian's golang-1.19-go says of a text: whether `gofmt -l` lists it (it would format it
// otherwise). Nothing where gofmt cannot be run.
std::optional<bool> gofmtWouldChange(const std::string& text) {
#ifdef _WIN32
  (void)text;
  return std::nullopt;
#else
  const std::string gofmt = "/usr/bin/gofmt";
  if (!std::filesystem::exists(gofmt)) return std::nullopt;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("varnel-fixes-" + std::to_string(stamp) + ".go");
  std::ofstream(file, std::ios::binary) << text;
  std::string out;
  if (FILE* pipe = ::popen((gofmt + " -l '" + file.string() + "' 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  return !out.empty();
#endif
}

std::vector<FindingKind> kindsOf(const std::vector<Finding>& findings) {
  std::vector<FindingKind> kinds;
  for (const Finding& finding : findings) kinds.push_back(finding.kind);
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

const std::string kHeader = "package cache\n\nimport \"sync\"\n\n"
                            "type Cache struct {\n\tmu    sync.RWMutex\n\titems map[string]int\n}\n\n";

// Whether the fix alone removes the finding: a leak's release before one of its several
// returns leaves it at the others.
enum class Removes { Finding, NotAlone };

struct FixCase {
  const char* name;
  FindingKind kind;
  std::string before;  // after kHeader
  std::string title;
  std::string after;
  Removes removes = Removes::Finding;
  size_t offered = 0;  // how many fixes the finding has, when the row says
};

void PrintTo(const FixCase& row, std::ostream* out) { *out << row.name; }

class Fixes : public ::testing::TestWithParam<FixCase> {};

TEST_P(Fixes, AppliedRemovesTheFindingAndAddsNone) {
  const FixCase& row = GetParam();
  const std::string before = kHeader + row.before;
  const CheckedPackage package({{"cache.go", before}});
  const std::vector<Finding> found = package.check();
  const auto finding = std::find_if(found.begin(), found.end(),
                                    [&](const Finding& f) { return f.kind == row.kind; });
  ASSERT_NE(finding, found.end()) << "no finding of the kind";
  const std::vector<Fix> fixes = fixesFor(*finding, package.files());
  ASSERT_FALSE(fixes.empty());
  if (row.offered != 0) {
    EXPECT_EQ(fixes.size(), row.offered);
  }
  EXPECT_LE(std::count_if(fixes.begin(), fixes.end(),
                          [](const Fix& fix) { return fix.preference == Preference::Preferred; }),
            1);
  const auto fix = std::find_if(fixes.begin(), fixes.end(),
                                [&](const Fix& f) { return f.title == row.title; });
  ASSERT_NE(fix, fixes.end()) << "offered first: " << fixes.front().title;
  const std::optional<std::vector<TextEdit>> edits = orderedEdits(fix->edits);
  ASSERT_TRUE(edits);
  const std::string after = applyEdits(before, *edits);
  EXPECT_EQ(after, kHeader + row.after);

  const CheckedPackage fixed({{"cache.go", after}});
  EXPECT_EQ(fixed.syntaxErrors(), 0u);
  std::vector<Finding> left = found;
  left.erase(left.begin() + (finding - found.begin()));
  // No finding comes that was not there (one the fix also ends may go: a loop's lock carried
  // around by a continue is also held when the loop ends).
  // With the finding it fixes gone (or kept, for one return of several), the findings after
  // are some of those before: none comes (one the fix also ends may go: a lock a continue
  // carries around a loop is also held when the loop ends).
  const std::vector<FindingKind> kindsBefore =
      kindsOf(row.removes == Removes::Finding ? left : found);
  const std::vector<FindingKind> kindsAfter = kindsOf(fixed.check());
  EXPECT_TRUE(std::includes(kindsBefore.begin(), kindsBefore.end(), kindsAfter.begin(),
                            kindsAfter.end()));
  if (row.removes == Removes::NotAlone) {
    EXPECT_EQ(kindsAfter, kindsBefore);
  }
  const std::optional<bool> dirtyBefore = gofmtWouldChange(before);
  if (dirtyBefore) {
    EXPECT_FALSE(*dirtyBefore) << "the case's text should be as gofmt writes it";
    EXPECT_EQ(gofmtWouldChange(after), false);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Fixes,
    ::testing::Values(
        FixCase{"DeferredLock", FindingKind::DeferredLock,
                "func (c *Cache) Put(k string, v int) {\n\tc.mu.Lock()\n\tdefer c.mu.Lock()\n"
                "\tc.items[k] = v\n}\n",
                "Defer c.mu.Unlock() instead",
                "func (c *Cache) Put(k string, v int) {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n"
                "\tc.items[k] = v\n}\n"},
        // After loops, nested and apart: not in one.
        FixCase{"DeferredLockAfterLoops", FindingKind::DeferredLock,
                "func (c *Cache) Fill(keys [][]string) {\n\tfor _, ks := range keys {\n"
                "\t\tfor range ks {\n\t\t}\n\t}\n\tfor range keys {\n\t}\n"
                "\tc.mu.Lock()\n\tdefer c.mu.Lock()\n\tc.items = nil\n}\n",
                "Defer c.mu.Unlock() instead",
                "func (c *Cache) Fill(keys [][]string) {\n\tfor _, ks := range keys {\n"
                "\t\tfor range ks {\n\t\t}\n\t}\n\tfor range keys {\n\t}\n"
                "\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n\tc.items = nil\n}\n"},
        FixCase{"DeferredReadLock", FindingKind::DeferredLock,
                "func (c *Cache) Get(k string) int {\n\tc.mu.RLock()\n\tdefer c.mu.RLock()\n"
                "\treturn c.items[k]\n}\n",
                "Defer c.mu.RUnlock() instead",
                "func (c *Cache) Get(k string) int {\n\tc.mu.RLock()\n\tdefer c.mu.RUnlock()\n"
                "\treturn c.items[k]\n}\n"},
        FixCase{"DeferredLockOfAnEmbeddedMutex", FindingKind::DeferredLock,
                "type Counter struct {\n\tsync.Mutex\n\tn int\n}\n\n"
                "func (c *Counter) Add() {\n\tc.Lock()\n\tdefer c.Lock() // the counter\n"
                "\tc.n++\n}\n",
                "Defer c.Unlock() instead",
                "type Counter struct {\n\tsync.Mutex\n\tn int\n}\n\n"
                "func (c *Counter) Add() {\n\tc.Lock()\n\tdefer c.Unlock() // the counter\n"
                "\tc.n++\n}\n"},
        FixCase{"ReleaseOfTheOtherKind", FindingKind::BadRelease,
                "func (c *Cache) Put(k string, v int) {\n\tc.mu.Lock()\n\tc.items[k] = v\n"
                "\tc.mu.RUnlock()\n}\n",
                "Release with c.mu.Unlock(), as it was taken",
                "func (c *Cache) Put(k string, v int) {\n\tc.mu.Lock()\n\tc.items[k] = v\n"
                "\tc.mu.Unlock()\n}\n"},
        FixCase{"DeferredReleaseOfTheOtherKind", FindingKind::BadRelease,
                "func (c *Cache) Reset() {\n\tc.mu.Lock()\n\tdefer c.mu.RUnlock()\n"
                "\tc.items = nil\n}\n",
                "Release with c.mu.Unlock(), as it was taken",
                "func (c *Cache) Reset() {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n"
                "\tc.items = nil\n}\n"},
        FixCase{"DoubleLockThroughAContinue", FindingKind::DoubleLock,
                "func (c *Cache) Count(keys []string) int {\n\tn := 0\n\tfor _, k := range keys {\n"
                "\t\tc.mu.Lock()\n\t\tif _, ok := c.items[k]; !ok {\n\t\t\tcontinue\n\t\t}\n"
                "\t\tn++\n\t\tc.mu.Unlock()\n\t}\n\treturn n\n}\n",
                "Release with c.mu.Unlock() before the continue of line 15",
                "func (c *Cache) Count(keys []string) int {\n\tn := 0\n\tfor _, k := range keys {\n"
                "\t\tc.mu.Lock()\n\t\tif _, ok := c.items[k]; !ok {\n\t\t\tc.mu.Unlock()\n"
                "\t\t\tcontinue\n\t\t}\n\t\tn++\n\t\tc.mu.Unlock()\n\t}\n\treturn n\n}\n"},
        FixCase{"LeakAtOneReturn", FindingKind::Leak,
                "func (c *Cache) Take(k string) (int, bool) {\n\tc.mu.Lock()\n"
                "\tv, ok := c.items[k]\n\tif !ok {\n\t\treturn 0, false\n\t}\n"
                "\tdelete(c.items, k)\n\tc.mu.Unlock()\n\treturn v, true\n}\n",
                "Release with c.mu.Unlock() before the return of line 14",
                "func (c *Cache) Take(k string) (int, bool) {\n\tc.mu.Lock()\n"
                "\tv, ok := c.items[k]\n\tif !ok {\n\t\tc.mu.Unlock()\n\t\treturn 0, false\n\t}\n"
                "\tdelete(c.items, k)\n\tc.mu.Unlock()\n\treturn v, true\n}\n"},
        FixCase{"LeakAtEveryReturn", FindingKind::Leak,
                "func (c *Cache) Move(from, to string) bool {\n\tc.mu.Lock()\n"
                "\tv, ok := c.items[from]\n\tif !ok {\n\t\treturn false\n\t}\n"
                "\tif _, taken := c.items[to]; taken {\n\t\treturn false\n\t}\n"
                "\tc.items[to] = v\n\tc.mu.Unlock()\n\treturn true\n}\n",
                "Release with c.mu.Unlock() before each of the 2 returns that leave it held",
                "func (c *Cache) Move(from, to string) bool {\n\tc.mu.Lock()\n"
                "\tv, ok := c.items[from]\n\tif !ok {\n\t\tc.mu.Unlock()\n\t\treturn false\n\t}\n"
                "\tif _, taken := c.items[to]; taken {\n\t\tc.mu.Unlock()\n\t\treturn false\n\t}\n"
                "\tc.items[to] = v\n\tc.mu.Unlock()\n\treturn true\n}\n"},
        FixCase{"LeakAtOneOfTwoReturns", FindingKind::Leak,
                "func (c *Cache) Move(from, to string) bool {\n\tc.mu.Lock()\n"
                "\tv, ok := c.items[from]\n\tif !ok {\n\t\treturn false\n\t}\n"
                "\tif _, taken := c.items[to]; taken {\n\t\treturn false\n\t}\n"
                "\tc.items[to] = v\n\tc.mu.Unlock()\n\treturn true\n}\n",
                "Release with c.mu.Unlock() before the return of line 17",
                "func (c *Cache) Move(from, to string) bool {\n\tc.mu.Lock()\n"
                "\tv, ok := c.items[from]\n\tif !ok {\n\t\treturn false\n\t}\n"
                "\tif _, taken := c.items[to]; taken {\n\t\tc.mu.Unlock()\n\t\treturn false\n\t}\n"
                "\tc.items[to] = v\n\tc.mu.Unlock()\n\treturn true\n}\n",
                Removes::NotAlone},
        FixCase{"LeakReleasedWithDefer", FindingKind::Leak,
                "func (c *Cache) Move(from, to string) bool {\n\tc.mu.Lock()\n"
                "\tv, ok := c.items[from]\n\tif !ok {\n\t\treturn false\n\t}\n"
                "\tif _, taken := c.items[to]; taken {\n\t\tc.mu.Unlock()\n\t\treturn false\n\t}\n"
                "\tc.items[to] = v\n\tc.mu.Unlock()\n\treturn true\n}\n",
                "Release with defer c.mu.Unlock() after c.mu.Lock()",
                "func (c *Cache) Move(from, to string) bool {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n"
                "\tv, ok := c.items[from]\n\tif !ok {\n\t\treturn false\n\t}\n"
                "\tif _, taken := c.items[to]; taken {\n\t\treturn false\n\t}\n"
                "\tc.items[to] = v\n\treturn true\n}\n"},
        FixCase{"LeakReleasedWithDeferAtTheEnd", FindingKind::Leak,
                "func (c *Cache) Drop(k string) {\n\tc.mu.RLock()\n"
                "\tif c.items == nil {\n\t\treturn\n\t}\n\tdelete(c.items, k)\n"
                "\tc.mu.RUnlock()\n}\n",
                "Release with defer c.mu.RUnlock() after c.mu.RLock()",
                "func (c *Cache) Drop(k string) {\n\tc.mu.RLock()\n\tdefer c.mu.RUnlock()\n"
                "\tif c.items == nil {\n\t\treturn\n\t}\n\tdelete(c.items, k)\n}\n"},
        // The results read what the lock guards: released before the return, they would be read
        // unlocked; with the release deferred they are read first.
        FixCase{"LeakReturningGuardedStateOnlyWithDefer", FindingKind::Leak,
                "func (c *Cache) Take(k string) int {\n\tc.mu.Lock()\n"
                "\tif len(c.items) > 9 {\n\t\treturn c.items[k]\n\t}\n"
                "\tc.mu.Unlock()\n\treturn 0\n}\n",
                "Release with defer c.mu.Unlock() after c.mu.Lock()",
                "func (c *Cache) Take(k string) int {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n"
                "\tif len(c.items) > 9 {\n\t\treturn c.items[k]\n\t}\n"
                "\treturn 0\n}\n",
                Removes::Finding, 1},
        FixCase{"LeakFallingOffTheEnd", FindingKind::Leak,
                "func (c *Cache) Drop(k string) {\n\tc.mu.Lock()\n"
                "\tif _, ok := c.items[k]; ok {\n\t\tdelete(c.items, k)\n\t\tc.mu.Unlock()\n"
                "\t\treturn\n\t}\n}\n",
                "Release with c.mu.Unlock() before the return of line 17",
                "func (c *Cache) Drop(k string) {\n\tc.mu.Lock()\n"
                "\tif _, ok := c.items[k]; ok {\n\t\tdelete(c.items, k)\n\t\tc.mu.Unlock()\n"
                "\t\treturn\n\t}\n\tc.mu.Unlock()\n}\n"},
        FixCase{"LeakOfAReadLockInALiteral", FindingKind::Leak,
                "var get = func(c *Cache, k string) int {\n\tc.mu.RLock()\n"
                "\tif c.items == nil {\n\t\treturn -1\n\t}\n\tv := c.items[k]\n"
                "\tc.mu.RUnlock()\n\treturn v\n}\n",
                "Release with c.mu.RUnlock() before the return of line 13",
                "var get = func(c *Cache, k string) int {\n\tc.mu.RLock()\n"
                "\tif c.items == nil {\n\t\tc.mu.RUnlock()\n\t\treturn -1\n\t}\n\tv := c.items[k]\n"
                "\tc.mu.RUnlock()\n\treturn v\n}\n"}),
    [](const ::testing::TestParamInfo<FixCase>& info) { return std::string(info.param.name); });

// Findings left without a fix, each for its reason.
struct NoFixCase {
  const char* name;
  FindingKind kind;
  std::string before;  // after kHeader
};

void PrintTo(const NoFixCase& row, std::ostream* out) { *out << row.name; }

class NoFix : public ::testing::TestWithParam<NoFixCase> {};

TEST_P(NoFix, IsOffered) {
  const NoFixCase& row = GetParam();
  const CheckedPackage package({{"cache.go", kHeader + row.before}});
  const std::vector<Finding> found = package.check();
  const auto finding = std::find_if(found.begin(), found.end(),
                                    [&](const Finding& f) { return f.kind == row.kind; });
  ASSERT_NE(finding, found.end()) << "no finding of the kind";
  EXPECT_TRUE(fixesFor(*finding, package.files()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoFix,
    ::testing::Values(
        // Deferred in a loop: once fixed, the next iteration takes the lock it still holds.
        NoFixCase{"DeferredLockInALoop", FindingKind::DeferredLock,
                  "func (c *Cache) Fill(keys []string) {\n\tfor _, k := range keys {\n"
                  "\t\tc.mu.Lock()\n\t\tdefer c.mu.Lock()\n\t\tc.items[k] = 1\n\t}\n}\n"},
        // In a loop's body inside another's, after a loop of its own.
        NoFixCase{"DeferredLockInANestedLoop", FindingKind::DeferredLock,
                  "func (c *Cache) Fill(keys [][]string) {\n\tfor _, ks := range keys {\n"
                  "\t\tfor range ks {\n\t\t}\n\t\tfor range ks {\n\t\t\tfor range ks {\n"
                  "\t\t\t}\n\t\t\tc.mu.Lock()\n\t\t\tdefer c.mu.Lock()\n\t\t}\n\t}\n}\n"},
        // Released again after the defer: once fixed, released twice.
        NoFixCase{"DeferredLockReleasedAfter", FindingKind::DeferredLock,
                  "func (c *Cache) Put(k string) {\n\tc.mu.Lock()\n\tdefer c.mu.Lock()\n"
                  "\tc.items[k] = 1\n\tc.mu.Unlock()\n}\n"},
        // Nothing held at the defer: a release there would be of an unlocked mutex.
        NoFixCase{"DeferredLockOfNothingHeld", FindingKind::DeferredLock,
                  "func (c *Cache) Put(k string) {\n\tdefer c.mu.Lock()\n\tc.items[k] = 1\n}\n"},
        // Released again besides: once the deferred release is of the kind held, a second one.
        NoFixCase{"DeferredReleaseOfTheOtherKindReleasedBesides", FindingKind::BadRelease,
                  "func (c *Cache) Reset(k string) {\n\tc.mu.Lock()\n\tdefer c.mu.RUnlock()\n"
                  "\tif k == \"\" {\n\t\tc.mu.Unlock()\n\t}\n}\n"},
        // A release with more after it than a return: a deferred one would hold the lock longer
        // (and a release before the one leaking return is no fix either: its results read c).
        NoFixCase{"LeakReleasedBeforeMoreWork", FindingKind::Leak,
                  "func (c *Cache) Sum(k string) int {\n\tc.mu.Lock()\n"
                  "\tif k == \"\" {\n\t\treturn len(c.items)\n\t}\n\tv := c.items[k]\n"
                  "\tc.mu.Unlock()\n\tv *= 2\n\treturn v\n}\n"},
        // Held on one path into the return only: a release there would be of an unlocked mutex.
        NoFixCase{"LeakHeldOnSomePathsOfTheReturn", FindingKind::Leak,
                  "func (c *Cache) Maybe(k string, lock bool) {\n\tif lock {\n\t\tc.mu.Lock()\n"
                  "\t\tif k == \"\" {\n\t\t\tc.mu.Unlock()\n\t\t\treturn\n\t\t}\n\t}\n"
                  "\tc.items[k] = 1\n}\n"},
        // Carried around by the body's end too: a release before the continue is not enough.
        NoFixCase{"DoubleLockAlsoOffTheBodysEnd", FindingKind::DoubleLock,
                  "func (c *Cache) Count(keys []string) {\n\tfor _, k := range keys {\n"
                  "\t\tc.mu.Lock()\n\t\tif k == \"\" {\n\t\t\tcontinue\n\t\t}\n"
                  "\t\tc.items[k]++\n\t}\n}\n"},
        // A design choice: which call should not be made under the lock.
        NoFixCase{"ReentrantCall", FindingKind::ReentrantCall,
                  "func (c *Cache) Len() int {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n"
                  "\treturn len(c.items)\n}\n\nfunc (c *Cache) Grow() {\n\tc.mu.Lock()\n"
                  "\tdefer c.mu.Unlock()\n\tif c.Len() > 9 {\n\t\treturn\n\t}\n}\n"}),
    [](const ::testing::TestParamInfo<NoFixCase>& info) { return std::string(info.param.name); });

TEST(OrderedEdits, RefusesEditsOfTheSameBytesAndTheSameInsertionTwice) {
  EXPECT_FALSE(orderedEdits({{4, 8, "Unlock"}, {6, 6, "x"}}));
  EXPECT_FALSE(orderedEdits({{6, 6, "c.mu.Unlock()\n\t"}, {6, 6, "c.mu.Unlock()\n\t"}}));
  const auto ordered = orderedEdits({{9, 9, "b"}, {2, 4, "Un"}, {9, 9, "a"}});
  ASSERT_TRUE(ordered);
  EXPECT_EQ(applyEdits("0123456789", *ordered), "01Un45678ba9");
}

}  // namespace
}  // namespace varnel::fixes

namespace varnel::fixes {
namespace {

// The real fixed bugs of tests/package/real_bugs: each fixable one gets the fix its project
// made (the fixed shape's lines appear in the fixed text), as the preferred fix or, where the
// project chose `defer`, as the alternative.
struct RealFix {
  const char* folder;
  std::string title;
  std::string madeLine;  // a line of the project's fix (fixed.go.txt)
};

TEST(RealBugs, GetTheFixTheirProjectMade) {
  const std::vector<RealFix> rows = {
      {"defer-lock/seed-mustinit", "Defer m.Unlock() instead", "\tdefer m.Unlock()"},
      {"bad-release/caduceus-deadlist", "Release with sw.mutex.Unlock(), as it was taken",
       "\tdefer sw.mutex.Unlock()"},
      {"leak/ants-revert-worker", "Release with defer p.lock.Unlock() after p.lock.Lock()",
       "\tdefer p.lock.Unlock()"},
      {"leak/oak-lifecycle", "Release with initControl.Unlock() before the return of line 20",
       "\t\tinitControl.Unlock()"},
  };
  for (const RealFix& row : rows) {
    SCOPED_TRACE(row.folder);
    const CheckedPackage package(
        package::readFolder(std::string(VARNEL_REAL_BUGS) + "/" + row.folder));
    bool offered = false;
    for (const Finding& finding : package.check()) {
      for (const Fix& fix : fixesFor(finding, package.files())) {
        if (fix.title != row.title) continue;
        offered = true;
        const std::string fixed =
            applyEdits(package.files()[finding.file].tree->source(), fix.edits);
        EXPECT_NE(fixed.find(row.madeLine), std::string::npos) << fixed;
      }
    }
    EXPECT_TRUE(offered);
  }
}

}  // namespace
}  // namespace varnel::fixes
