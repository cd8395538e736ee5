// The flow-following analysis on one function per control-flow shape: the lines each
// acquisition is held on, how each of its paths ends, and the leaks found.
#include "analyzer/held_regions.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "syntax/parser.h"

namespace varnel::analyzer {
namespace {

// "mu Lock 4: 4-6,8-10 [released 6, released 10]" per region, joined by " | ", then each leak
// as " | leak: <description>".
std::string format(const FileRegions& result) {
  // Regions come first and leaks after them, and text with neither gives an empty string, which is
  // what the test without locks compares against.
  std::string out;
  for (const HeldRegion& region : result.regions) {
    if (!out.empty()) out += " | ";
    out += region.VarName + " " + std::string(region.LockType) + " " +
           std::to_string(region.AcquireLine) + ":";
    // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) on "literal" + std::string.
    for (size_t i = 0; i < region.held.size(); ++i) {
      out += i == 0 ? " " : ",";
      // Both ends of a range are inclusive, and the line of the release counts as held, so a range
      // of one line would print as "6-6".
      out += std::to_string(region.held[i].first);
      out += '-';
      out += std::to_string(region.held[i].last);
    }
    out += " [";
    for (size_t i = 0; i < region.ends.size(); ++i) {
      out += i == 0 ? "" : ", ";
      out += pathEndKindName(region.ends[i].kind);
      out += ' ';
      // The line is where the path ends: the release, the return, the call that stops, or the
      // closing brace when control falls off the end. For a deferred release it is the defer
      // statement, which may even stand above the acquisition.
      out += std::to_string(region.ends[i].line);
    }
    out += "]";
  }
  // A leak refers to its region by index into the regions of the same result, so the two lists
  // must stay together and in their original order for the description to name the right lock.
  for (const LockLeak& leak : result.leaks)
    out += " | leak: " + describeLeak(result.regions[leak.region], leak);
  return out;
}

// Parsing and flow analysis run inside the callback to have the stack size the parser asks for.
// The result is declared outside it so that it outlives both workspaces, which end with the
// callback. With physical numbering the expected numbers can be counted straight from the text.
FileRegions regionsOf(std::string_view src) {
  FileRegions result;
  platform::runWithLargeStack(syntax::kParseStackBytes, [&] {
    Workspace workspace;
    FlowWorkspace flow;
    result = heldRegions("a.go", src, workspace, flow, LineNumbering::physical());
    return 0;
  });
  return result;
}

std::string analyze(std::string_view src) {
  return format(regionsOf(src));
}

// Each body has to end in a newline, because function() puts the closing brace directly after it.
// Without one the brace would share the last statement's line, and a path falling off the end
// would report one line less.
struct FlowCase {
  const char* name;
  const char* body;  // the statements of `f`, whose first line is line 4
  const char* want;
};

// Line 3 opens the function; the body's statements start on line 4.
std::string function(std::string_view params, std::string_view body) {
  return "package p\n\nfunc f(" + std::string(params) + ") {\n" + std::string(body) + "}\n";
}

void expectCases(std::string_view params, const std::vector<FlowCase>& cases) {
  // A mismatch does not stop the loop, so one run shows every shape that changed; the case name
  // tells them apart, since the compared strings do not contain it.
  for (const FlowCase& c : cases) EXPECT_EQ(analyze(function(params, c.body)), c.want) << c.name;
}

TEST(HeldRegions, ControlFlowShapes) {
  expectCases(
      "",
      {
          {"straight line", "mu.Lock()\nwork()\nmu.Unlock()\n", "mu Lock 4: 4-6 [released 6]"},
          {"early return releases on its path only",
           "s.mu.Lock()\n"     // 4
           "if bad {\n"        // 5
           "s.mu.Unlock()\n"   // 6
           "return\n"          // 7
           "}\n"               // 8
           "work()\n"          // 9
           "s.mu.Unlock()\n",  // 10
           "s.mu Lock 4: 4-6,8-10 [released 6, released 10]"},
          {"if and else both release", "mu.Lock()\nif c {\nmu.Unlock()\n} else {\nmu.Unlock()\n}\n",
           "mu Lock 4: 4-8 [released 6, released 8]"},
          {"deferred release holds to the end", "mu.Lock()\ndefer mu.Unlock()\nwork()\n",
           "mu Lock 4: 4-6 [deferred 5]"},
          {"release in a deferred literal", "mu.Lock()\ndefer func() {\nmu.Unlock()\n}()\nwork()\n",
           "mu Lock 4: 4-8 [deferred 5]"},
          {"deferred release, then released and taken again",
           "mu.Lock()\n"  // 4
           "defer mu.Unlock()\n"
           "mu.Unlock()\n"  // 6
           "slow()\n"
           "mu.Lock()\n"  // 8
           "work()\n",    // 9
           "mu Lock 4: 4-6 [released 6] | mu Lock 8: 8-9 [deferred 5]"},
          {"switch with a default: every clause releases",
           "mu.Lock()\nswitch x {\ncase 1:\nmu.Unlock()\ndefault:\nmu.Unlock()\n}\n",
           "mu Lock 4: 4-9 [released 7, released 9]"},
          {"fallthrough carries the lock into the next clause",
           "mu.Lock()\n"    // 4
           "switch x {\n"   // 5
           "case 1:\n"      // 6
           "work()\n"       // 7
           "fallthrough\n"  // 8
           "case 2:\n"      // 9
           "mu.Unlock()\n"  // 10
           "default:\n"     // 11
           "mu.Unlock()\n"  // 12
           "}\n",           // 13
           "mu Lock 4: 4-12 [released 10, released 12]"},
          {"type switch",
           "mu.Lock()\nswitch v := x.(type) {\ncase int:\nmu.Unlock()\n_ = v\ndefault:\n"
           "mu.Unlock()\n}\n",
           "mu Lock 4: 4-7,9-10 [released 7, released 10]"},
          {"loop releasing and taking again",
           "mu.Lock()\n"                 // 4
           "for i := 0; i < n; i++ {\n"  // 5
           "mu.Unlock()\n"               // 6
           "work()\n"                    // 7
           "mu.Lock()\n"                 // 8
           "}\n"                         // 9
           "mu.Unlock()\n",              // 10
           "mu Lock 4: 4-6,9-10 [released 6, released 10] | "
           "mu Lock 8: 5-6,8-10 [released 6, released 10]"},
          {"loop without a condition leaves only by break",
           "for {\nmu.Lock()\nif done() {\nmu.Unlock()\nbreak\n}\nmu.Unlock()\n}\n",
           "mu Lock 5: 5-7,9-10 [released 7, released 10]"},
          {"labelled break and continue",
           "outer:\n"          // 4
           "for {\n"           // 5
           "mu.Lock()\n"       // 6
           "for {\n"           // 7
           "if c {\n"          // 8
           "mu.Unlock()\n"     // 9
           "continue outer\n"  // 10
           "}\n"               // 11
           "if d {\n"          // 12
           "break outer\n"     // 13
           "}\n"               // 14
           "mu.Unlock()\n"     // 15
           "break\n"           // 16
           "}\n"               // 17
           "}\n"               // 18
           "mu.Unlock()\n",    // 19
           "mu Lock 6: 6-9,11-15,18-19 [released 9, released 15, released 19]"},
          {"forward goto carries the lock to its label",
           "mu.Lock()\nif c {\ngoto done\n}\nmu.Unlock()\nreturn\ndone:\nmu.Unlock()\n",
           "mu Lock 4: 4-8,10-11 [released 8, released 11]"},
          {"function literals are analyzed on their own",
           "mu.Lock()\ngo func() {\nmu.Unlock()\n}()\n", "mu Lock 4: 4-7 [returns 8]"},
          {"two locks, released in the opposite order",
           "a.Lock()\nb.RLock()\na.Unlock()\nb.RUnlock()\n",
           "a Lock 4: 4-6 [released 6] | b RLock 5: 5-7 [released 7]"},
          {"a lock taken twice is released innermost first",
           "mu.RLock()\nmu.RLock()\nmu.RUnlock()\nmu.RUnlock()\n",
           "mu RLock 4: 4-7 [released 7] | mu RLock 5: 5-6 [released 6]"},
      });
}

// A leak takes two paths that disagree: one returns with the lock held, another releases it. A
// lock that no path releases is therefore a region without a leak, and a path that stops in panic
// or os.Exit does not count as returning.
TEST(HeldRegions, Leaks) {
  expectCases(
      "",
      {
          {"return before the release", "mu.Lock()\nif c {\nreturn\n}\nmu.Unlock()\n",
           "mu Lock 4: 4-8 [returns 6, released 8] | leak: mu Lock is still held when the function "
           "returns at line 6 (released at line 8 on another path)"},
          {"switch without default: no clause matching falls off the end",
           "mu.Lock()\nswitch x {\ncase 1:\nmu.Unlock()\ncase 2:\nmu.Unlock()\n}\n",
           "mu Lock 4: 4-10 [released 7, released 9, returns 11] | leak: mu Lock is still held "
           "when "
           "the function returns at line 11 (released at line 7 on another path)"},
          {"select clause returning",
           "mu.Lock()\nselect {\ncase <-a:\nmu.Unlock()\ncase <-b:\nreturn\n}\n",
           "mu Lock 4: 4-9 [released 7, returns 9] | leak: mu Lock is still held when the function "
           "returns at line 9 (released at line 7 on another path)"},
          {"continue with the lock held",
           "for _, x := range xs {\nmu.Lock()\nif x {\ncontinue\n}\nmu.Unlock()\n}\n",
           "mu Lock 5: 4-10 [released 9, returns 11] | leak: mu Lock is still held when the "
           "function "
           "returns at line 11 (released at line 9 on another path)"},
          {"deferred on one path only", "mu.Lock()\nif c {\nreturn\n}\ndefer mu.Unlock()\nwork()\n",
           "mu Lock 4: 4-9 [returns 6, deferred 8] | leak: mu Lock is still held when the function "
           "returns at line 6 (released at line 8 on another path)"},
          {"never released: a helper returning with the lock held", "mu.Lock()\nwork()\n",
           "mu Lock 4: 4-5 [returns 6]"},
          {"released through defer on every path",
           "mu.Lock()\ndefer mu.Unlock()\nif c {\nreturn\n}\n", "mu Lock 4: 4-8 [deferred 5]"},
          {"panic on the unreleased path", "mu.Lock()\nif c {\npanic(c)\n}\nmu.Unlock()\n",
           "mu Lock 4: 4-8 [stops 6, released 8]"},
          {"os.Exit on the unreleased path", "mu.Lock()\nif c {\nos.Exit(1)\n}\nmu.Unlock()\n",
           "mu Lock 4: 4-8 [stops 6, released 8]"},
          {"taken and released under the same condition",
           "if b == 10 {\nmu.Lock()\n}\nwork()\nif b == 10 {\nmu.Unlock()\n}\n",
           "mu Lock 5: 5-9 [released 9]"},
          {"released in a literal deferred before the lock is taken",
           "defer func() {\nif held {\nmu.Unlock()\n}\n}()\nmu.Lock()\nif c {\nreturn\n}\n"
           "mu.Unlock()\n",
           "mu Lock 9: 9-13 [deferred 4, released 13]"},
          {"backward goto: the path is followed no further",
           "retry:\nmu.Lock()\nif c {\ngoto retry\n}\nif d {\nreturn\n}\nmu.Unlock()\n",
           "mu Lock 5: 5-12 [untracked 7, returns 10, released 12]"},
      });
}

// Leaks of locks handed over on purpose, in the shapes Go code does that in: not findings.
TEST(HeldRegions, LocksHandedOverOnPurposeAreNoLeaks) {
  // Only the number of leaks is compared here, so these sources need no fixed line layout and are
  // passed whole, without function().
  const auto leaks = [](std::string_view src) { return regionsOf(src).leaks.size(); };
  struct Row {
    const char* name;
    const char* src;
    size_t leaks;
  };
  // The first row is the control: if it stopped giving a leak, the zeros below would prove
  // nothing. The rows on returned errors work as a pair. Holding the lock on "return &Tx{}, nil"
  // and releasing it before "return nil, errClosed" is a handover, while holding it on "return
  // errC" and releasing it before "return nil" remains a leak.
  const Row rows[] = {
      {"the shape each row below varies: a leak",
       "package p\nfunc f() error {\nmu.Lock()\nif c {\nreturn nil\n}\nmu.Unlock()\nreturn nil\n}",
       1},
      {"the caller's lock, dropped and taken again",
       "package p\nfunc f() error {\nfor {\nif c {\nreturn nil\n}\nmu.Unlock()\nwait()\n"
       "mu.Lock()\n}\n}",
       0},
      {"released by a literal called on some paths",
       "package p\nfunc f() {\nmu.Lock()\nfail := func() {\nmu.Unlock()\n}\nif c {\nfail()\n"
       "return\n}\nmu.Unlock()\n}",
       0},
      {"a bare name the function assigns",
       "package p\nfunc f() {\nbest.RLock()\nif c {\nbest.RUnlock()\nbest = next\nreturn\n}\n"
       "}",
       0},
      {"a function named for taking the lock",
       "package p\nfunc tryLock() bool {\nmu.Lock()\nif busy {\nmu.Unlock()\nreturn false\n}\n"
       "return true\n}",
       0},
      {"handed over on success, released on the error paths",
       "package p\nfunc begin() (*Tx, error) {\nmu.Lock()\nif closed "
       "{\nmu.Unlock()\nother.Unlock()\n"
       "return nil, errClosed\n}\nreturn &Tx{}, nil\n}",
       0},
      {"released on a path that then succeeds: still a leak",
       "package p\nfunc f() error {\nmu.Lock()\nif c {\nreturn errC\n}\nmu.Unlock()\nreturn nil\n}",
       1},
      {"handed to a method of the lock's owner",
       "package p\nfunc (p *P) get() error {\np.mu.Lock()\nif done {\np.mu.Unlock()\nreturn "
       "nil\n}\n"
       "return p.run()\n}",
       0},
      {"if false is no path",
       "package p\nfunc f() {\nmu.Lock()\nif false {\nreturn\n}\nmu.Unlock()\n}", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(leaks(row.src), row.leaks) << row.name;
}

// The same body is analyzed with different parameter types, so only the declared type of t can
// change the outcome, not its name or the method called on it.
TEST(HeldRegions, TestingReceiverStopsOnlyWhenATestingParameter) {
  const char* body = "mu.Lock()\nif c {\nt.Fatal(c)\nreturn\n}\nmu.Unlock()\n";
  EXPECT_EQ(analyze(function("t *testing.T", body)), "mu Lock 4: 4-6,8-9 [stops 6, released 9]");
  EXPECT_EQ(analyze(function("t testing.TB", body)), "mu Lock 4: 4-6,8-9 [stops 6, released 9]");
  EXPECT_EQ(analyze(function("t *tree", body)),
            "mu Lock 4: 4-9 [returns 7, released 9] | leak: mu Lock is still held when the "
            "function returns at line 7 (released at line 9 on another path)");
  // A literal inside a test sees the test's parameter.
  EXPECT_EQ(analyze("package p\n\nfunc TestX(t *testing.T) {\nrun(func() {\nmu.Lock()\nif c {\n"
                    "t.FailNow()\n}\nmu.Unlock()\n})\n}\n"),
            "mu Lock 5: 5-9 [stops 7, released 9]");
}

TEST(HeldRegions, TextWithoutLocksGivesNothing) {
  EXPECT_EQ(analyze("package p\nfunc f() { work() }\n"), "");
  // A release with no acquisition before it opens no region, so there is nothing to report.
  EXPECT_EQ(analyze("package p\nfunc f() { mu.Unlock() }\n"), "");
}

}  // namespace
}  // namespace varnel::analyzer
