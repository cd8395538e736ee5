// The lock checks across a package on shapes that must be found and shapes that must not, each
// a small package whose lines say what they expect (`// want: KIND`; see checked_package.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "checked_package.h"
#include "package/summaries.h"

namespace varnel::package {
namespace {

struct Shape {
  std::string_view name;
  std::vector<SourceFile> files;
};

// Sources share a head: the package clause and the types most shapes use.
std::string go(std::string_view body) {
  return "package p\n\nimport \"sync\"\n\n" + std::string(body);
}

const std::string kServer = go(R"(type Server struct {
	mu    sync.RWMutex
	conn  *Conn
	conns map[string]*Conn
	state int
}

type Conn struct {
	mu  sync.Mutex
	srv *Server
}
)");

const Shape kShapes[] = {
    // --- reentrant-call
    {"a method holding the lock calls one of another file that takes it",
     {{"types.go", kServer},
      {"close.go", go(R"(func (s *Server) Close() {
	s.mu.Lock()
	defer s.mu.Unlock()
	s.flush() // want: reentrant-call
}
)")},
      {"flush.go", go(R"(func (s *Server) flush() {
	s.mu.Lock()
	s.state = 0
	s.mu.Unlock()
}
)")}}},
    {"through a chain of calls, and a call in an expression",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) Count() int {
	s.mu.Lock()
	defer s.mu.Unlock()
	return s.total() + 1 // want: reentrant-call
}

func (s *Server) total() int { return s.count() }

func (s *Server) count() int {
	s.mu.Lock()
	defer s.mu.Unlock()
	return s.state
}
)")}}},
    {"the callee's receiver is the caller's field, under another name",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) drop() {
	s.conn.mu.Lock()
	s.conn.close() // want: reentrant-call
	s.conn.mu.Unlock()
	c := s.conn
	c.mu.Lock()
	c.close() // want: reentrant-call
	c.mu.Unlock()
}

func (c *Conn) close() {
	c.mu.Lock()
	defer c.mu.Unlock()
}
)")}}},
    {"a package-level lock, an embedded one and recursion",
     {{"a.go", go(R"(var mu sync.Mutex

type DeviceSet struct {
	sync.Mutex
	n int
}

func refresh() {
	mu.Lock()
	defer mu.Unlock()
	reload() // want: reentrant-call
}

func reload() {
	mu.Lock()
	mu.Unlock()
}

func (d *DeviceSet) Add() {
	d.Lock()
	defer d.Unlock()
	d.grow() // want: reentrant-call
}

func (d *DeviceSet) grow() {
	d.Lock()
	d.n++
	d.Unlock()
}

func (d *DeviceSet) walk(n int) {
	d.Lock()
	defer d.Unlock()
	if n > 0 {
		d.walk(n - 1) // want: reentrant-call
	}
}
)")}}},
    {"no finding: another value's lock, a goroutine, a callee that drops the caller's lock, a "
     "parameter choosing to lock, a value made here",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) merge(other *Server) {
	s.mu.Lock()
	defer s.mu.Unlock()
	other.flush()
	go s.flush()
	s.waitLocked()
	s.get(true)
	fresh := &Server{}
	fresh.flush()
}

func (s *Server) flush() {
	s.mu.Lock()
	defer s.mu.Unlock()
}

// waitLocked must be called with s.mu held; it drops it while it waits.
func (s *Server) waitLocked() {
	s.mu.Unlock()
	s.mu.Lock()
}

func (s *Server) get(locked bool) int {
	if !locked {
		s.mu.Lock()
		defer s.mu.Unlock()
	}
	return s.state
}
)")}}},
    {"no finding: a name a range clause takes over",
     {{"a.go", go(R"(type bucket struct {
	sync.RWMutex
	n int
}

type layered struct {
	sync.RWMutex
	buckets map[string]*bucket
}

func (b *bucket) count() int {
	b.RLock()
	defer b.RUnlock()
	return b.n
}

func (b *layered) count() int {
	total := 0
	b.RLock()
	defer b.RUnlock()
	for _, b := range b.buckets {
		total += b.count()
	}
	return total
}
)")}}},
    // --- recursive-rlock
    {"a read lock taken again directly and through a call",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) Snapshot() int {
	s.mu.RLock()
	defer s.mu.RUnlock()
	return s.read() // want: recursive-rlock
}

func (s *Server) read() int {
	s.mu.RLock()
	defer s.mu.RUnlock()
	return s.state
}

func (s *Server) twice() {
	s.mu.RLock()
	s.mu.RLock() // want: recursive-rlock
	s.mu.RUnlock()
	s.mu.RUnlock()
}

func (s *Server) writeUnderRead() {
	s.mu.RLock()
	defer s.mu.RUnlock()
	s.write() // want: reentrant-call
}

func (s *Server) write() {
	s.mu.Lock()
	s.mu.Unlock()
}
)")}}},
    // --- double-lock
    {"a lock taken twice on a path, and again on a loop's next iteration",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) twice() {
	s.mu.Lock()
	if s.state > 0 {
		s.mu.Lock() // want: double-lock
	}
	s.mu.Unlock()
}

func (s *Server) each(items []int) {
	for _, item := range items {
		s.mu.Lock() // want: double-lock leak
		if item < 0 {
			continue
		}
		s.state += item
		s.mu.Unlock()
	}
}
)")}}},
    {"no finding: a lock per element, a lock a goroutine releases, a lock a path may not hold",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) lockAll() {
	for _, c := range s.conns {
		c.mu.Lock()
	}
	for _, c := range s.conns {
		c.mu.Unlock()
	}
}

func wait(work func()) {
	var mu sync.Mutex
	mu.Lock()
	go func() {
		work()
		mu.Unlock()
	}()
	mu.Lock()
}

// A callback another goroutine runs releases the lock (its release deferred): the second Lock
// waits for it.
func waitForReply(send func(reply func())) {
	var mu sync.Mutex
	mu.Lock()
	send(func() {
		defer mu.Unlock()
	})
	mu.Lock()
}

func (s *Server) some(first bool, items []int) {
	s.mu.Lock()
	for i := range items {
		if i > 0 {
			s.mu.Lock()
		}
		s.state += items[i]
		s.mu.Unlock()
	}
}
)")}}},
    // --- lock-order
    {"two locks taken in opposite orders, directly and through a call, across files",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) closeAll() {
	s.mu.Lock()
	defer s.mu.Unlock()
	for _, c := range s.conns {
		c.mu.Lock() // want: lock-order
		c.mu.Unlock()
	}
}
)")},
      {"b.go", go(R"(func (c *Conn) remove() {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.srv.forget() // want: lock-order
}

func (s *Server) forget() {
	s.mu.Lock()
	s.state--
	s.mu.Unlock()
}
)")}}},
    // --- bad-release
    {"releases of the wrong kind, a second release, a deferred one after an explicit one",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) wrongKind() {
	s.mu.RLock()
	s.mu.Unlock() // want: bad-release
}

func (s *Server) wrongDeferredKind() {
	s.mu.Lock()
	defer s.mu.RUnlock() // want: bad-release
	s.state++
}

func (s *Server) twice() {
	s.mu.Lock()
	s.mu.Unlock()
	s.mu.Unlock() // want: bad-release
}

func (s *Server) deferredToo() error {
	s.mu.RLock()
	defer s.mu.RUnlock()
	if s.state < 0 {
		s.mu.RUnlock()
		return nil // want: bad-release
	}
	return nil
}
)")}}},
    {"no finding: the caller's lock, a lock guarded by one condition, a flag that says it is held",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) dropCallers() {
	s.mu.Unlock()
	s.state++
	s.mu.Lock()
}

func (s *Server) guarded(doLock bool) {
	if doLock {
		s.mu.Lock()
	}
	s.state++
	if doLock {
		s.mu.Unlock()
	}
}

// ticketKeys in crypto/tls trades its read lock for the write lock and back: the deferred
// RLock runs before the deferred RUnlock.
func (s *Server) upgrade() int {
	s.mu.RLock()
	defer s.mu.RUnlock()
	if s.state > 0 {
		return s.state
	}
	s.mu.RUnlock()
	defer s.mu.RLock()
	s.mu.Lock()
	defer s.mu.Unlock()
	s.state = 1
	return s.state
}

// A goroutine takes the lock; the function releases it once the goroutine says so.
func (s *Server) handOff(wait chan struct{}) {
	s.mu.Lock()
	s.mu.Unlock()
	go func() {
		s.mu.Lock()
		close(wait)
	}()
	<-wait
	s.mu.Unlock()
}

func (s *Server) flagged() {
	s.mu.Lock()
	locked := true
	defer func() {
		if locked {
			s.mu.Unlock()
		}
	}()
	if s.state > 0 {
		s.mu.Unlock()
		locked = false
		return
	}
}
)")}}},
    // --- deferred-lock
    {"defer Lock where Unlock was meant, not where the caller's lock is handed back",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) typo() {
	s.mu.Lock()
	defer s.mu.Lock() // want: deferred-lock
	s.state++
}

func (s *Server) readTypo() int {
	s.mu.RLock()
	defer s.mu.RLock() // want: deferred-lock
	return s.state
}

// run is called with s.mu held; it releases it while the work runs.
func (s *Server) run(work func()) {
	s.mu.Unlock()
	defer s.mu.Lock()
	work()
}
)")}}},
    {"no finding: a lock type of the package whose Unlock releases read locks, an order through "
     "a chain of calls",
     {{"types.go", kServer},
      {"a.go", go(R"(// fileLock is a lock of a file: Unlock releases a read lock too.
type fileLock struct{ readers int }

func (l *fileLock) Lock()   {}
func (l *fileLock) RLock()  { l.readers++ }
func (l *fileLock) Unlock() {}

type store struct{ lock *fileLock }

func (s *store) read() int {
	s.lock.RLock()
	defer s.lock.Unlock()
	return s.lock.readers
}

func (s *Server) viaChain() {
	s.mu.Lock()
	defer s.mu.Unlock()
	s.step()
}

func (s *Server) step() { s.conn.reset() }

func (c *Conn) reset() {
	c.mu.Lock()
	c.mu.Unlock()
}

func (c *Conn) other() {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.srv.mu.Lock()
	c.srv.mu.Unlock()
}
)")}}},
    // --- leak: shapes that hid real leaks
    {"a literal that takes the lock itself is no release helper; a name rule for lock helpers "
     "only; hand-over on success only with more than the error; a bare name assigned before",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) cleanupLater() int {
	s.mu.Lock() // want: leak
	cleanup := func() {
		s.mu.Lock()
		s.state = 0
		s.mu.Unlock()
	}
	if s.state > 0 {
		return s.state
	}
	s.mu.Unlock()
	cleanup()
	return 0
}

func (s *Server) releaseAll() {
	s.mu.Lock() // want: leak
	if s.state == 0 {
		return
	}
	s.mu.Unlock()
}

func (s *Server) lockState() error {
	s.mu.Lock() // want: leak
	if s.state < 0 {
		s.mu.Unlock()
		return errBad
	}
	if s.state == 0 {
		return errEmpty
	}
	return nil
}

func (s *Server) begin() error {
	s.mu.Lock() // want: leak
	if s.state < 0 {
		s.mu.Unlock()
		return errBad
	}
	return nil
}

func (s *Server) byName(name string) {
	mu := s.lockFor(name)
	mu.Lock() // want: leak
	if name == "" {
		return
	}
	mu.Unlock()
}

func (s *Server) lockFor(name string) *sync.Mutex { return nil }

// Held on success, released with the error; but one failure keeps it.
func (s *Server) acquireValue() (int, error) {
	s.mu.RLock() // want: leak
	v, err := s.load()
	if err != nil {
		s.mu.RUnlock()
	}
	if v < 0 {
		return 0, errBad
	}
	return v, err
}

func (s *Server) load() (int, error) { return s.state, nil }

type errorText string

func (e errorText) Error() string { return string(e) }

var errBad, errEmpty error = errorText("bad"), errorText("empty")
)")}}},
    {"no leak: a release in a called function, a boolean that says it is held, one condition "
     "for both, a lock per element, a stop through a testing.TB field",
     {{"types.go", kServer},
      {"a.go", go(R"(func (s *Server) handOver() error {
	s.mu.Lock()
	if s.state < 0 {
		return s.unlockAndFail()
	}
	if s.state == 0 {
		go s.unlockLater()
		return nil
	}
	s.mu.Unlock()
	return nil
}

// unlockAndFail must be called with s.mu held; it releases it.
func (s *Server) unlockAndFail() error {
	s.mu.Unlock()
	return nil
}

// A helper whose body only releases, called as a statement before the return.
func (s *Server) reset() {
	s.mu.Lock()
	if s.state < 0 {
		s.unlockAndClear()
		return
	}
	s.mu.Unlock()
}

func (s *Server) unlockAndClear() {
	s.state = 0
	s.mu.Unlock()
}

func (s *Server) unlockLater() { s.mu.Unlock() }

// gofail's Acquire: the read lock is the caller's on success, released with the error.
func (s *Server) acquire() (int, error) {
	s.mu.RLock()
	if s.state < 0 {
		s.mu.RUnlock()
		return 0, errBad
	}
	v, err := s.load()
	if err != nil {
		s.mu.RUnlock()
	}
	return v, err
}

func (s *Server) flagged() {
	held := false
	s.mu.Lock()
	held = true
	if s.state > 0 {
		s.mu.Unlock()
		held = false
	}
	if held {
		s.mu.Unlock()
	}
}

func (s *Server) chained(doLock bool) {
	if s.state > 0 {
		return
	} else if doLock {
		s.mu.Lock()
	}
	s.state++
	if doLock {
		s.mu.Unlock()
	}
}

func (s *Server) perConn(skip bool) {
	for _, c := range s.conns {
		c.mu.Lock()
	}
	if skip {
		for _, c := range s.conns {
			c.mu.Unlock()
		}
		return
	}
	for _, c := range s.conns {
		c.mu.Unlock()
	}
}

type tester interface {
	Fatalf(format string, args ...interface{})
}

type harness struct {
	t  tester
	mu sync.Mutex
	n  int
}

func (h *harness) check() {
	h.mu.Lock()
	if h.n < 0 {
		h.t.Fatalf("negative")
	}
	if h.n == 0 {
		h.mu.Unlock()
		return
	}
	h.mu.Unlock()
}
)")}}},
    // --- what is named only in its function
    {"no finding: keyed locks, locks through calls and indexes",
     {{"a.go", go(R"(type keyLock struct{}

func (keyLock) Lock(string)   {}
func (keyLock) Unlock(string) {}

type Fs struct {
	dirs  keyLock
	locks []sync.Mutex
}

func (f *Fs) mkdir(dir string) {
	f.dirs.Lock(dir)
	defer f.dirs.Unlock(dir)
	if dir != "/" {
		f.mkdir(dir + "/..")
	}
}

func (f *Fs) pair(i, j int) {
	f.locks[i].Lock()
	f.locks[j].Lock()
	f.locks[j].Unlock()
	f.locks[i].Unlock()
}
)")}}},
};

TEST(PackageChecks, Shapes) {
  for (const Shape& shape : kShapes) {
    const CheckedPackage package(shape.files);
    EXPECT_EQ(package.found(), package.wanted()) << shape.name;
  }
}

TEST(PackageChecks, EveryFindingNamesItsOtherSites) {
  const CheckedPackage package(kShapes[0].files);
  const std::vector<Finding> findings = package.check();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message,
            "s.mu is held here (taken at line 6) and s.flush locks it again (flush.go:6): this "
            "deadlocks");
  ASSERT_EQ(findings[0].related.size(), 2u);
  EXPECT_EQ(package.name(findings[0].related[0].file), "flush.go");
  EXPECT_EQ(findings[0].related[0].line, 6);
  EXPECT_EQ(package.name(findings[0].related[1].file), "close.go");
  EXPECT_EQ(findings[0].related[1].line, 6);
}

TEST(PackageChecks, OnlyTheKindsAsked) {
  const CheckedPackage package(kShapes[7].files);  // double-lock
  FindingKinds leaks;
  leaks.add(FindingKind::Leak);
  for (const Finding& finding : package.check(leaks)) EXPECT_EQ(finding.kind, FindingKind::Leak);
  EXPECT_FALSE(package.check(leaks).empty());
  FindingKinds orders;
  orders.add(FindingKind::LockOrder);
  EXPECT_TRUE(package.check(orders).empty());
}

// A broken package: two files declare the same method, one file does not parse, a type embeds
// itself, calls recurse through each other. Nothing crashes or loops.
TEST(PackageChecks, BrokenPackagesAreCheckedAsFarAsTheyGo) {
  const CheckedPackage package({
      {"a.go", go(R"(type T struct {
	T
	mu sync.Mutex
}

func (t *T) f() {
	t.mu.Lock()
	defer t.mu.Unlock()
	t.g() // want: reentrant-call
}

func (t *T) g() { t.h() }
func (t *T) h() { t.g(); t.f() }
)")},
      {"b.go", go("func (t *T) g() { t.mu.Lock() }\nfunc (t *T) broken( {\n\tt.mu.Lock(\n")},
      {"c.go", "not go at all {{{"},
  });
  EXPECT_EQ(package.found(), package.wanted());
}

// "f12.go", built piece by piece: "f" + std::to_string(...) trips g++ 12's -Wrestrict at -O3.
std::string fileNamed(size_t index) {
  std::string name = "f";
  name += std::to_string(index);
  name += ".go";
  return name;
}

// A package of two thousand files, a call chain through them: a chain of up to kMaxCallDepth
// calls from the callee reaches the acquisition, a longer one is not followed.
TEST(PackageChecks, ThousandsOfFilesAndLongCallChains) {
  std::vector<SourceFile> files{{"types.go", kServer}};
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    // step<i> calls step<i+1>; the last one takes s.mu.
    std::string body = i + 1 < kFiles ? "\ts.step" + std::to_string(i + 1) + "()\n"
                                      : "\ts.mu.Lock()\n\ts.mu.Unlock()\n";
    files.push_back({fileNamed(i), go("func (s *Server) step" + std::to_string(i) + "() {\n" +
                                      body + "}\n")});
  }
  const auto holdingCall = [](int step) {
    return go("func (s *Server) Entry" + std::to_string(step) +
              "() {\n\ts.mu.Lock()\n\tdefer s.mu.Unlock()\n\ts.step" + std::to_string(step) +
              "()\n}\n");
  };
  // The callee step<k> is kFiles - 1 - k calls away from the acquisition.
  const int near = kFiles - 1 - kMaxCallDepth;
  const int far = kFiles - 1 - kMaxCallDepth - 1;
  files.push_back({"near.go", holdingCall(near)});
  files.push_back({"far.go", holdingCall(far)});
  const CheckedPackage package(files);
  const std::set<FoundAt> found = package.found();
  EXPECT_TRUE(found.contains({"near.go", 8, "reentrant-call"}));
  EXPECT_FALSE(found.contains({"far.go", 8, "reentrant-call"}));
}

// The inputs fuzz_package_checks once crashed on (fuzz/corpus/fuzz_package_checks/crash-*):
// files cut at form feeds, checked whole; every finding names a line of its file.
TEST(PackageChecks, InputsTheFuzzerFoundAreChecked) {
  const std::filesystem::path corpus =
      std::filesystem::path(VARNEL_REAL_BUGS) / "../../../fuzz/corpus/fuzz_package_checks";
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.path().filename().string().starts_with("crash-")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input(std::istreambuf_iterator<char>(in), {});
    std::vector<SourceFile> files;
    for (size_t at = 0; at <= input.size();) {
      const size_t end = std::min(input.find('\f', at), input.size());
      files.push_back({fileNamed(files.size()), input.substr(at, end - at)});
      at = end + 1;
    }
    const CheckedPackage package(files);
    for (const Finding& finding : package.check()) {
      ASSERT_LT(finding.file, files.size());
      EXPECT_GE(finding.line, 1);
      EXPECT_LE(finding.line, 1 + std::count(files[finding.file].text.begin(),
                                            files[finding.file].text.end(), '\n'));
    }
    ++inputs;
  }
  EXPECT_GE(inputs, 1u);
}

}  // namespace
}  // namespace varnel::package
