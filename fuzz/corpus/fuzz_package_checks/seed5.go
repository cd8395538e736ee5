// statsig-io/go-sdk#10: logInternal took the logger's mutex twice ("the logInternal method
// calls mu.Lock() twice, resulting in a deadlock"); the fix removed the second Lock. The
// surrounding names are invented from the thread's description.
package statsig

import "sync"

type logEvent struct {
	name string
}

type logger struct {
	events []logEvent
	mu     sync.Mutex
	max    int
}

func (l *logger) logInternal(event logEvent) {
	l.mu.Lock()
	defer l.mu.Unlock()
	l.events = append(l.events, event)
	if len(l.events) >= l.max {
		l.mu.Lock() // BUG: already held
		batch := l.events
		l.events = nil
		go send(batch)
	}
}

func send(batch []logEvent) {}
