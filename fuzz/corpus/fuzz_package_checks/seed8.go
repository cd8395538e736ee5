// stellar/stellar-rpc#167: IngestEvents returns on an Append error with
// m.lock still locked.
package events

import (
	"errors"
	"sync"
)

type bucket struct {
	ledger uint32
	events []string
}

type ring struct {
	items []bucket
	max   int
}

func (r *ring) Append(b bucket) (bool, error) {
	if len(r.items) > 0 && b.ledger <= r.items[len(r.items)-1].ledger {
		return false, errors.New("ledger out of order")
	}
	r.items = append(r.items, b)
	if len(r.items) > r.max {
		r.items = r.items[1:]
		return true, nil
	}
	return false, nil
}

type MemoryStore struct {
	lock           sync.RWMutex
	eventsByLedger *ring
	ingested       int
}

func (m *MemoryStore) IngestEvents(ledger uint32, evs []string) error {
	b := bucket{ledger: ledger, events: evs}
	var err error
	m.lock.Lock()
	if _, err = m.eventsByLedger.Append(b); err != nil {
		return err // BUG: m.lock is never unlocked on this path
	}
	m.ingested += len(evs)
	m.lock.Unlock()
	return nil
}
