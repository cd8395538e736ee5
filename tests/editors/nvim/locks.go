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

func (c *Cache) Each(f func(string, int)) {
	go func() {
		c.mu.RLock()
		for k, v := range c.items {
			f(k, v)
		}
		c.mu.RUnlock()
	}()
}
