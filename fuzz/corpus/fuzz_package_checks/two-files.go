package p

import "sync"

type S struct {
	mu sync.Mutex
	c  *C
}

func (s *S) a() {
	s.mu.Lock()
	defer s.mu.Unlock()
	s.b()
	s.c.d()
}
package p

type C struct{ mu sync.RWMutex; s *S }

func (s *S) b() { s.mu.Lock(); s.mu.Unlock() }

func (c *C) d() {
	c.mu.RLock()
	defer c.mu.RLock()
	c.s.mu.Lock()
	c.s.mu.Unlock()
}
