// filecoin-project/sector-storage#45: AcquireSector's RUnlock had been made
// deferred, but its error paths still called RUnlock before returning, so
// each of them released the read lock twice ("fatal error: sync: RUnlock of
// unlocked RWMutex"). The error paths are reconstructed from the pull
// request's description.
package stores

import (
	"errors"
	"path/filepath"
	"sync"
)

type SectorPaths struct {
	Unsealed, Sealed, Cache string
}

type path struct {
	local   string
	sectors map[uint64]bool
}

type Local struct {
	localLk sync.RWMutex
	paths   map[string]*path
}

var errNoSpace = errors.New("no space")

func (st *Local) AcquireSector(sid uint64, existing, allocate []string) (SectorPaths, error) {
	if len(existing) > 0 && len(allocate) > 0 {
		return SectorPaths{}, errors.New("can't both find and allocate a sector")
	}

	st.localLk.RLock()
	defer st.localLk.RUnlock()

	var out SectorPaths
	for _, id := range existing {
		p, ok := st.paths[id]
		if !ok || !p.sectors[sid] {
			continue
		}
		out.Sealed = filepath.Join(p.local, "sealed")
	}

	for _, id := range allocate {
		p, ok := st.paths[id]
		if !ok {
			st.localLk.RUnlock() // BUG: released again by the deferred RUnlock
			return SectorPaths{}, errors.New("path not found")
		}
		if p.local == "" {
			st.localLk.RUnlock() // BUG: released again by the deferred RUnlock
			return SectorPaths{}, errNoSpace
		}
		out.Cache = filepath.Join(p.local, "cache")
	}
	return out, nil
}
