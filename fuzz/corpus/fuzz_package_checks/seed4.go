// sean-/seed#1: MustInit deferred m.Lock() instead of m.Unlock(), so it
// returns with m locked and the next slow-path caller blocks forever.
package seed

import (
	crand "crypto/rand"
	"fmt"
	"math"
	"math/big"
	"math/rand"
	"sync"
	"sync/atomic"
	"time"
)

var (
	m      sync.Mutex
	secure int32
	seeded int32
)

func cryptoSeed() error {
	defer atomic.StoreInt32(&seeded, 1)
	n, err := crand.Int(crand.Reader, big.NewInt(math.MaxInt64))
	if err != nil {
		rand.Seed(time.Now().UTC().UnixNano())
		return err
	}
	rand.Seed(n.Int64())
	atomic.StoreInt32(&secure, 1)
	return nil
}

// MustInit provides guaranteed secure seeding.
func MustInit() {
	if atomic.LoadInt32(&secure) == 1 {
		return
	}

	// Slow-path
	m.Lock()
	defer m.Lock() // BUG: should be m.Unlock()

	if err := cryptoSeed(); err != nil {
		panic(fmt.Sprintf("Unable to seed the random number generator: %v", err))
	}
}
