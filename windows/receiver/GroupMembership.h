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
    struct Change {
        std::vector<std::string> joined; // dotted addresses of the interfaces joined now
        int lastError = 0;               // of a join that failed, 0 when none did
    };

    // Joins the group on each up interface and address not joined yet, and
    // drops the pairs that are gone, so that one coming back is joined again,
    // also under its old address. When the interfaces cannot be listed the
    // system picks one.
    Change Refresh(SOCKET socket, ULONG group);
    std::size_t Count() const { return m_joined.size(); }
    // The addresses of the interfaces joined, network order; not the system's choice.
    std::vector<std::uint32_t> Addresses() const;
    // The socket was closed, and its memberships with it.
    void Clear() { m_joined.clear(); }
    // Every up interface's IPv4 networks as the last Refresh (or
    // ReadNetworks) listed them; empty when they could not be listed.
    const std::vector<InterfaceNetwork>& Networks() const { return m_networks; }
    // Lists the networks again without touching a membership.
    void ReadNetworks();

private:
    std::vector<InterfaceAddress> m_joined;
    std::vector<InterfaceNetwork> m_networks;
};

} // namespace tolvane
