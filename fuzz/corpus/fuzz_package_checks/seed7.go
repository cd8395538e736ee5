// oakmound/oak#33: lifecycleLoop locks initControl and returns early, when
// the lifecycle was already started, without unlocking it.
package oak

import "sync"

type screen interface{ Size() (int, int) }

var (
	initControl   sync.Mutex
	lifecycleInit bool
	errorf        = func(string) {}
	infof         = func(string) {}
)

func lifecycleLoop(s screen) {
	initControl.Lock()
	if lifecycleInit {
		errorf("Started lifecycle twice, aborting second call")
		return // BUG: initControl stays locked
	}
	lifecycleInit = true
	initControl.Unlock()
	infof("Init Lifecycle")
	_, _ = s.Size()
}
