// afex/hystrix-go#35: ErrorPercent read-locks m.Mutex and calls Requests,
// which read-locks it again; a Reset (write lock) in between deadlocks both.
package hystrix

import (
	"sync"
	"time"
)

type rollingNumber struct {
	mu      sync.Mutex
	buckets map[int64]float64
}

func (r *rollingNumber) Sum(now time.Time) float64 {
	r.mu.Lock()
	defer r.mu.Unlock()
	var s float64
	for ts, v := range r.buckets {
		if ts >= now.Unix()-10 {
			s += v
		}
	}
	return s
}

type metricExchange struct {
	Name     string
	Mutex    *sync.RWMutex
	requests *rollingNumber
	errors   *rollingNumber
}

func (m *metricExchange) Reset() {
	m.Mutex.Lock()
	defer m.Mutex.Unlock()
	m.requests = &rollingNumber{buckets: map[int64]float64{}}
	m.errors = &rollingNumber{buckets: map[int64]float64{}}
}

func (m *metricExchange) Requests() *rollingNumber {
	m.Mutex.RLock()
	defer m.Mutex.RUnlock()
	return m.requests
}

func (m *metricExchange) ErrorPercent(now time.Time) int {
	m.Mutex.RLock()
	defer m.Mutex.RUnlock()

	var errPct float64
	reqs := m.Requests().Sum(now) // BUG: m.Mutex is already read-held
	errs := m.errors.Sum(now)
	if reqs > 0 {
		errPct = (errs / reqs) * 100
	}
	return int(errPct + 0.5)
}
