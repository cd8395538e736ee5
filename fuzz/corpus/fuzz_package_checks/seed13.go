// buraksezer/consistent#23: getClosestN read-locks c.mu and, while holding it,
// calls the exported GetPartitionOwner, which read-locks c.mu again.
package consistent

import (
	"hash/fnv"
	"sort"
	"sync"
)

type Member interface{ String() string }

type Consistent struct {
	mu         sync.RWMutex
	members    map[string]Member
	partitions map[int]Member
}

func sum64(b []byte) uint64 {
	h := fnv.New64a()
	h.Write(b)
	return h.Sum64()
}

// GetPartitionOwner returns the owner of the given partition.
func (c *Consistent) GetPartitionOwner(partID int) Member {
	c.mu.RLock()
	defer c.mu.RUnlock()
	member, ok := c.partitions[partID]
	if !ok {
		return nil
	}
	return member
}

func (c *Consistent) getClosestN(partID, count int) []Member {
	c.mu.RLock()
	defer c.mu.RUnlock()

	var res []Member
	if count > len(c.members) {
		return res
	}
	var ownerKey uint64
	owner := c.GetPartitionOwner(partID) // BUG: c.mu is already read-held
	var keys []uint64
	kmems := make(map[uint64]Member)
	for name, member := range c.members {
		key := sum64([]byte(name))
		if name == owner.String() {
			ownerKey = key
		}
		keys = append(keys, key)
		kmems[key] = member
	}
	sort.Slice(keys, func(i, j int) bool { return keys[i] < keys[j] })
	idx := 0
	for idx < len(keys) && keys[idx] != ownerKey {
		idx++
	}
	for len(res) < count {
		res = append(res, kmems[keys[idx%len(keys)]])
		idx++
	}
	return res
}
