// codahale/metrics#16: NewHistogram holds hm and, through
// Gauge.SetBatchFunc, takes gm (order hm -> gm); Reset and Gauges take gm
// before hm (order gm -> hm). The fix made every path take hm, gm, cm in
// that order.
package metrics

import "sync"

type Gauge string

type Histogram struct {
	name string
	rw   sync.RWMutex
	m    []int64
}

var (
	counters   = make(map[string]uint64)
	gauges     = make(map[string]func() float64)
	inits      = make(map[interface{}]func())
	histograms = make(map[string]*Histogram)

	cm, gm, hm sync.Mutex
)

// SetBatchFunc sets the gauge's value function, with an initializer shared by
// a batch of gauges.
func (g Gauge) SetBatchFunc(key interface{}, init func(), f func() float64) {
	gm.Lock()
	gauges[string(g)] = f
	if _, ok := inits[key]; !ok {
		inits[key] = init
	}
	gm.Unlock()
}

// Reset removes all existing counters and gauges.
func Reset() {
	cm.Lock()
	defer cm.Unlock()

	gm.Lock() // order: gm, then hm
	defer gm.Unlock()

	hm.Lock()
	defer hm.Unlock()

	counters = make(map[string]uint64)
	gauges = make(map[string]func() float64)
	histograms = make(map[string]*Histogram)
	inits = make(map[interface{}]func())
}

// Gauges returns a snapshot of the current values of all gauges.
func Gauges() map[string]float64 {
	gm.Lock() // order: gm, then hm
	defer gm.Unlock()

	hm.Lock()
	defer hm.Unlock()

	for _, init := range inits {
		init()
	}
	g := make(map[string]float64, len(gauges))
	for n, f := range gauges {
		g[n] = f()
	}
	return g
}

func (h *Histogram) merge() {
	h.rw.Lock()
	defer h.rw.Unlock()
	h.m = append(h.m[:0], 0)
}

func (h *Histogram) valueAt(q float64) func() float64 {
	return func() float64 {
		h.rw.RLock()
		defer h.rw.RUnlock()
		return q * float64(len(h.m))
	}
}

// NewHistogram registers a histogram and its quantile gauges.
func NewHistogram(name string) *Histogram {
	hm.Lock()
	defer hm.Unlock()

	if _, ok := histograms[name]; ok {
		panic(name + " already exists")
	}
	hist := &Histogram{name: name}
	histograms[name] = hist

	// BUG: hm is held; SetBatchFunc takes gm (order: hm, then gm)
	Gauge(name+".P50").SetBatchFunc(name, hist.merge, hist.valueAt(50))
	Gauge(name+".P99").SetBatchFunc(name, hist.merge, hist.valueAt(99))
	return hist
}
