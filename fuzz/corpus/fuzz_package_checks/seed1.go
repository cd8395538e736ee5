// xmidt-org/caduceus#314 (caught in review): createDeadlist takes the write
// lock with Lock and defers RUnlock; the write lock is never released and the
// RUnlock releases a read lock that was never taken.
package caduceus

import (
	"sync"
	"time"
)

type OutboundSender interface {
	RetiredSince() time.Time
}

type CaduceusSenderWrapper struct {
	mutex   *sync.RWMutex
	senders map[string]OutboundSender
}

func createDeadlist(sw *CaduceusSenderWrapper, threshold time.Time) map[string]OutboundSender {
	if sw == nil || threshold.IsZero() {
		return nil
	}

	deadList := make(map[string]OutboundSender)
	sw.mutex.Lock()
	defer sw.mutex.RUnlock() // BUG: Lock released with RUnlock
	for k, v := range sw.senders {
		if v.RetiredSince().Before(threshold) {
			deadList[k] = v
			delete(sw.senders, k)
		}
	}
	return deadList
}
