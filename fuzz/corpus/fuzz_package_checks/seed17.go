// Syleron/pulseha#231: Member.EnterMaintenance took the member's lock with a
// deferred unlock, then called BringDownIPs, which takes the same lock.
package membership

import "sync"

type Member struct {
	sync.Mutex
	Hostname string
	Status   string
	IPs      []string
}

// BringDownIPs takes the member's lock itself.
func (m *Member) BringDownIPs() {
	m.Lock()
	defer m.Unlock()
	m.IPs = nil
}

// EnterMaintenance puts the member into maintenance; if it is active and
// holds addresses, they are brought down first.
func (m *Member) EnterMaintenance() {
	m.Lock()
	defer m.Unlock()
	if m.Status == "active" && len(m.IPs) > 0 {
		m.BringDownIPs() // BUG: m is already locked here
	}
	m.Status = "maintenance"
}
