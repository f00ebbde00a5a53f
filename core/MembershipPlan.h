// Which multicast memberships to drop and which to add when the interfaces
// are listed again. A membership belongs to an interface and one of its
// addresses: an adapter that goes away and comes back with the same address
// is a new interface (a new index), whose membership the system never had,
// so comparing addresses alone would skip it.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

struct InterfaceAddress {
    std::uint32_t index = 0;   // the interface index; 0 with address 0: the system's choice
    std::uint32_t address = 0; // IPv4, network order
    bool operator==(const InterfaceAddress& other) const { return index == other.index && address == other.address; }
};

struct MembershipPlan {
    std::vector<InterfaceAddress> drop; // joined, no longer present: dropped first
    std::vector<InterfaceAddress> add;  // present, not joined yet: added after the drops
};

// The joined pairs not present any more, and the present pairs not joined
// yet. The drops come first: an address that moved to a new interface is
// dropped by address, which must not undo its new membership.
MembershipPlan PlanMembership(const std::vector<InterfaceAddress>& joined,
                              const std::vector<InterfaceAddress>& present);

} // namespace tolvane
