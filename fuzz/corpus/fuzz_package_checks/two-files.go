// stripe-archive/sequins#90: reconnect holds w.lock and calls runHooks, which
// takes w.hooksLock (lock -> hooksLock); WatchChildren took w.hooksLock and
// then w.lock (hooksLock -> lock). The fix: whoever takes both takes w.lock
// first. The order of the two acquisitions in WatchChildren is reconstructed
// from the pull request's description and the fixed file.
package zk

import (
	"path"
	"sync"
)

type conn struct{ nodes map[string][]string }

type watchedNode struct {
	updates chan []string
}

type Watcher struct {
	lock   sync.RWMutex
	prefix string
	conn   *conn

	hooksLock      sync.Mutex
	ephemeralNodes map[string]bool
	watchedNodes   map[string]watchedNode
}

// Must be called with w.lock locked for write.
func (w *Watcher) runHooks() {
	w.hooksLock.Lock()
	defer w.hooksLock.Unlock()
	for node := range w.ephemeralNodes {
		w.conn.nodes[node] = nil
	}
}

func (w *Watcher) reconnect() {
	w.lock.Lock()
	defer w.lock.Unlock()
	w.conn = &conn{nodes: map[string][]string{}}
	w.runHooks() // order: lock, then hooksLock
}

// WatchChildren sets up a watch on the given node.
func (w *Watcher) WatchChildren(node string) chan []string {
	w.hooksLock.Lock()
	defer w.hooksLock.Unlock()

	w.lock.RLock() // BUG: order: hooksLock, then lock
	defer w.lock.RUnlock()

	node = path.Join(w.prefix, node)
	updates := make(chan []string, 1)
	w.watchedNodes[node] = watchedNode{updates: updates}
	updates <- w.conn.nodes[node]
	return updates
}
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
