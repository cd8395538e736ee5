// hivecommons/hive#7172: handlePlukEvent locks plukMu at entry with a deferred
// unlock; in its state_change/idle arm it called tryExtractFactsFromPluk,
// which acquires plukMu again; it also re-locked plukMu at its tail to clear
// plukFactLines (placed here after the call, in the same arm).
package inception

import "sync"

type event struct {
	Kind  string
	Phase string
}

type watcher struct {
	plukMu        sync.Mutex
	plukFactLines []string
	facts         []string
}

func (w *watcher) tryExtractFactsFromPluk() {
	w.plukMu.Lock()
	defer w.plukMu.Unlock()
	w.facts = append(w.facts, w.plukFactLines...)
}

func (w *watcher) handlePlukEvent(ev event) {
	w.plukMu.Lock()
	defer w.plukMu.Unlock()

	switch ev.Kind {
	case "state_change", "idle":
		if ev.Phase == "structure" && len(w.plukFactLines) > 0 {
			w.tryExtractFactsFromPluk() // BUG: plukMu is already held

			w.plukMu.Lock() // BUG: locked again to clear the lines, still held from the entry
			w.plukFactLines = nil
			w.plukMu.Unlock()
		}
	}
}
