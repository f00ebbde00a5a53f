// Which multicast memberships to drop and which to add when the interfaces
// are listed again. The system keeps a membership per interface, whichever
// of its addresses named it, and refuses a second join on the same interface
// (Windows with WSAEADDRNOTAVAIL): an interface with two addresses is joined
// once, through one of them. A membership belongs to an interface index: an
// adapter that goes away and comes back with the same address is a new
// interface (a new index), whose membership the system never had, so
// comparing addresses alone would skip it.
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
    std::vector<InterfaceAddress> drop; // joined, interface or address gone: dropped first
    std::vector<InterfaceAddress> add;  // an interface present without a membership, through its first address
};

// present lists every address of every interface. A membership holds while
// its interface still has the address it was joined through; the others are
// dropped, and each interface left without one is added through its first
// address. The drops come first: an address that moved to a new interface
// is dropped by address, which must not undo its new membership.
MembershipPlan PlanMembership(const std::vector<InterfaceAddress>& joined,
                              const std::vector<InterfaceAddress>& present);

// The system's answer to a join, in words both platforms share.
enum class JoinAnswer {
    Done,
    InUse,           // the socket holds the membership already
    AddressNotKnown, // Windows: no interface has the address, or the interface is joined already
    OtherError,
};

// Whether a join left the socket a member. interfaceWasJoined: the interface
// had a membership before this look, through an address it has no more.
// "Not known" then means the system keeps that membership; on an interface
// never joined it means the address went away meanwhile: a real failure.
bool JoinLeftMember(JoinAnswer answer, bool interfaceWasJoined);

// Every present address of the interfaces joined, in the order listed: what
// the survey reports as the addresses this computer listens on.
std::vector<std::uint32_t> AddressesOfJoinedInterfaces(const std::vector<InterfaceAddress>& joined,
                                                       const std::vector<InterfaceAddress>& present);

} // namespace tolvane
