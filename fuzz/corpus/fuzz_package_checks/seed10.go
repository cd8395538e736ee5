// Fantom-foundation/lachesis-base#32: the flushable pool's flush locks p and
// then, inside InitUnderlyingDb, the wrapper's w.lock; dropping a DB locks
// w.lock first and then p. The names of the types and of the drop path are
// reconstructed from the pull request's description.
package flushable

import "sync"

type LazyFlushable struct {
	lock       sync.Mutex
	underlying map[string][]byte
	pool       *Pool
	name       string
}

type Pool struct {
	sync.Mutex
	wrappers map[string]*LazyFlushable
}

// InitUnderlyingDb opens the wrapper's underlying store.
func (w *LazyFlushable) InitUnderlyingDb() {
	w.lock.Lock()
	defer w.lock.Unlock()
	if w.underlying == nil {
		w.underlying = map[string][]byte{}
	}
}

func (p *Pool) flush() {
	p.Lock()
	defer p.Unlock()
	for _, w := range p.wrappers {
		w.InitUnderlyingDb() // order: p, then w.lock
	}
}

// Drop removes the wrapper's store and unregisters it from the pool.
func (w *LazyFlushable) Drop() {
	w.lock.Lock()
	defer w.lock.Unlock()
	w.underlying = nil
	w.pool.dropped(w.name) // BUG: order: w.lock, then p
}

func (p *Pool) dropped(name string) {
	p.Lock()
	defer p.Unlock()
	delete(p.wrappers, name)
}
