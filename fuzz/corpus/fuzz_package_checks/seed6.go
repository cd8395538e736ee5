// panjf2000/ants#79: revertWorker locks p.lock and returns false when the
// insert into the worker queue fails, without unlocking.
package ants

import (
	"errors"
	"sync"
	"sync/atomic"
	"time"
)

const CLOSED = 1

type goWorker struct {
	recycleTime time.Time
}

type workerStack struct {
	items []*goWorker
	size  int
}

func (s *workerStack) insert(w *goWorker) error {
	if len(s.items) >= s.size {
		return errors.New("queue is full")
	}
	s.items = append(s.items, w)
	return nil
}

type Pool struct {
	capacity int32
	running  int32
	state    int32
	lock     sync.Locker
	workers  *workerStack
	cond     *sync.Cond
}

func (p *Pool) revertWorker(worker *goWorker) bool {
	if atomic.LoadInt32(&p.state) == CLOSED || (p.capacity > 0 && atomic.LoadInt32(&p.running) > p.capacity) {
		return false
	}
	worker.recycleTime = time.Now()
	p.lock.Lock()

	err := p.workers.insert(worker)
	if err != nil {
		return false // BUG: p.lock stays locked
	}

	// Wake a caller waiting in retrieveWorker for a free worker.
	p.cond.Signal()
	p.lock.Unlock()
	return true
}
