// noironetworks/aci-containers#946: UpdateLocalInfoCr read-locked
// snatPolicyCacheMutex inside a loop with a deferred RUnlock, so the second
// iteration read-locks it again while the first read lock is still held (a
// writer waiting in between blocks both).
package hostagent

import "sync"

type policy struct{ DestIp []string }

type globalInfo struct {
	SnatIp         string
	SnatIpUid      string
	SnatPolicyName string
}

type localInfo struct {
	snatIp  string
	destIps []string
}

type HostAgent struct {
	indexMutex            sync.Mutex
	snatPolicyCacheMutex  sync.RWMutex
	snatPolicyCache       map[string]*policy
	opflexSnatGlobalInfos map[string][]globalInfo
	nodeName              string
}

func (agent *HostAgent) UpdateLocalInfoCr() map[string]localInfo {
	agent.indexMutex.Lock()
	defer agent.indexMutex.Unlock()
	ginfos := agent.opflexSnatGlobalInfos[agent.nodeName]

	out := make(map[string]localInfo)
	for _, ginfo := range ginfos {
		var li localInfo
		li.snatIp = ginfo.SnatIp
		agent.snatPolicyCacheMutex.RLock() // BUG: taken again on every iteration
		defer agent.snatPolicyCacheMutex.RUnlock()
		if p, ok := agent.snatPolicyCache[ginfo.SnatPolicyName]; ok {
			if len(p.DestIp) == 0 {
				li.destIps = []string{"0.0.0.0/0"}
			} else {
				li.destIps = p.DestIp
			}
		}
		out[ginfo.SnatIpUid] = li
	}
	return out
}
