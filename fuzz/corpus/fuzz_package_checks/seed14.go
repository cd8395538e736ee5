// hashicorp/consul#2130: getDatacentersByDistance read-locks remoteLock and,
// through sortDatacentersByDistance and getDatacenterDistance, reaches
// getNodesForDatacenter, which read-locks remoteLock again.
package consul

import (
	"sort"
	"sync"
)

type serverNode struct {
	Name string
	RTT  float64
}

type Server struct {
	remoteLock    sync.RWMutex
	remoteConsuls map[string][]*serverNode
}

func (s *Server) getNodesForDatacenter(dc string) []string {
	s.remoteLock.RLock() // BUG: already read-held by getDatacentersByDistance
	defer s.remoteLock.RUnlock()
	var names []string
	for _, n := range s.remoteConsuls[dc] {
		names = append(names, n.Name)
	}
	return names
}

func (s *Server) getDatacenterDistance(dc string) float64 {
	nodes := s.getNodesForDatacenter(dc)
	if len(nodes) == 0 {
		return 1e9
	}
	var total float64
	for _, n := range s.remoteConsuls[dc] {
		total += n.RTT
	}
	return total / float64(len(nodes))
}

func (s *Server) sortDatacentersByDistance(dcs []string) {
	dist := make(map[string]float64, len(dcs))
	for _, dc := range dcs {
		dist[dc] = s.getDatacenterDistance(dc)
	}
	sort.Slice(dcs, func(i, j int) bool { return dist[dcs[i]] < dist[dcs[j]] })
}

func (s *Server) getDatacentersByDistance() []string {
	s.remoteLock.RLock()
	defer s.remoteLock.RUnlock()
	var dcs []string
	for dc := range s.remoteConsuls {
		dcs = append(dcs, dc)
	}
	s.sortDatacentersByDistance(dcs)
	return dcs
}
