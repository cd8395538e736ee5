package cache

import "sync"

type Cache struct {
	mu    sync.RWMutex
	items map[string]int
	hits  sync.Mutex
	count int
}

func (c *Cache) Get(key string) (int, bool) {
	c.mu.RLock()
	defer c.mu.RUnlock()
	v, ok := c.items[key]
	return v, ok
}

func (c *Cache) Put(key string, v int) {
	c.mu.Lock()
	c.items[key] = v
	c.mu.Unlock()
	c.hits.Lock()
	c.count++
	c.hits.Unlock()
}

// Drop forgets key. It leaves c.mu locked when key is missing.
func (c *Cache) Drop(key string) bool {
	c.mu.Lock()
	if _, ok := c.items[key]; !ok {
		return false
	}
	delete(c.items, key)
	c.mu.Unlock()
	return true
}

// Size is the count, or 0 when strict: an early return that releases c.mu, where the
// daemon's pairing and the held regions part ways.
func (c *Cache) Size(strict bool) int {
	c.mu.Lock()
	if strict {
		c.mu.Unlock()
		return 0
	}
	n := c.count
	c.mu.Unlock()
	return n
}
