// The receiver's membership of the multicast group on every IPv4 interface
// that is up. Joining once with the any-address would join only on the
// interface the routing table picks, and a PC with a second adapter (a
// virtual machine's host-only network, a VPN, Wi-Fi beside the cable) might
// never hear its unit there. Interfaces come and go, so the caller refreshes
// the membership every few seconds.
#pragma once

#include "ArrivalNetwork.h"
#include "MembershipPlan.h"

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

namespace tolvane {

class GroupMembership {
public:
    // Where the system is asked. Tests stand in for it: Wine answers a second
    // join on one interface as Linux does ("in use"), where Windows says
    // WSAEADDRNOTAVAIL, and it lists only the interfaces the machine has.
    struct SystemCalls {
        // IP_ADD_MEMBERSHIP or IP_DROP_MEMBERSHIP of group on the interface
        // that has interfaceAddress (network order); 0 or the Winsock error.
        int (*setMembership)(SOCKET socket, int option, ULONG group, ULONG interfaceAddress);
        // Every IPv4 address of the up interfaces that take multicast, and
        // the networks of every up interface; false when the list cannot be had.
        bool (*listInterfaces)(std::vector<InterfaceAddress>& addresses, std::vector<InterfaceNetwork>& networks);
    };
    static SystemCalls Windows();

    explicit GroupMembership(SystemCalls calls = Windows()) : m_calls(calls) {}

    struct Change {
        // each interface joined now, by the dotted address it was joined through
        std::vector<std::string> joined;
        int lastError = 0; // of a join that failed, 0 when none did
    };

    // Joins the group once on each up interface not joined yet, through one
    // of its addresses, and drops the memberships that are gone, so that an
    // interface coming back is joined again, also under its old address.
    // When the interfaces cannot be listed the system picks one.
    Change Refresh(SOCKET socket, ULONG group);
    // The interfaces joined.
    std::size_t Count() const { return m_joined.size(); }
    // Every address of the interfaces joined, network order; not the system's choice.
    std::vector<std::uint32_t> Addresses() const;
    // The socket was closed, and its memberships with it.
    void Clear() { m_joined.clear(); }
    // Every up interface's IPv4 networks as the last Refresh (or
    // ReadNetworks) listed them; empty when they could not be listed.
    const std::vector<InterfaceNetwork>& Networks() const { return m_networks; }
    // Lists the networks again without touching a membership.
    void ReadNetworks();

private:
    SystemCalls m_calls;
    std::vector<InterfaceAddress> m_joined;  // one per interface, through the address that joined it
    std::vector<InterfaceAddress> m_present; // every address the last Refresh listed
    std::vector<InterfaceNetwork> m_networks;
};

} // namespace tolvane
