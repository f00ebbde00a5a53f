#include "GroupMembership.h"

#include "AdapterList.h"

#include <ws2tcpip.h> // IP_ADD_MEMBERSHIP is 12 here, 5 in the old winsock.h

#include <algorithm>

namespace tolvane {

namespace {

constexpr InterfaceAddress kAnyInterface{};

// IPv4 addresses of the interfaces that are up and can take multicast, each
// with its interface index, and the networks of every up interface; false
// when the list cannot be had.
bool ListInterfaceAddresses(std::vector<InterfaceAddress>& addresses, std::vector<InterfaceNetwork>& networks)
{
    networks.clear();
    AdapterList adapters;
    if (adapters.Load() != NO_ERROR)
        return false;
    for (auto* adapter = adapters.First(); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        const bool multicast = (adapter->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET)
                continue;
            const ULONG value = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
            networks.push_back({adapter->IfIndex, value, NetmaskOfPrefix(unicast->OnLinkPrefixLength)});
            if (multicast)
                addresses.push_back(InterfaceAddress{adapter->IfIndex, value});
        }
    }
    return true;
}

int SetMembership(SOCKET socket, int option, ULONG group, ULONG interfaceAddress)
{
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = group;
    membership.imr_interface.s_addr = interfaceAddress;
    if (::setsockopt(socket, IPPROTO_IP, option, reinterpret_cast<const char*>(&membership), sizeof membership) ==
        SOCKET_ERROR)
        return ::WSAGetLastError();
    return 0;
}

std::string Dotted(ULONG address)
{
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

} // namespace

std::vector<std::uint32_t> GroupMembership::Addresses() const
{
    std::vector<std::uint32_t> addresses;
    for (const InterfaceAddress& item : m_joined)
        if (item.address != 0)
            addresses.push_back(item.address);
    return addresses;
}

void GroupMembership::ReadNetworks()
{
    std::vector<InterfaceAddress> present;
    ListInterfaceAddresses(present, m_networks);
}

GroupMembership::Change GroupMembership::Refresh(SOCKET socket, ULONG group)
{
    Change change;
    std::vector<InterfaceAddress> present;
    if (!ListInterfaceAddresses(present, m_networks))
        present.assign(1, kAnyInterface);

    const MembershipPlan plan = PlanMembership(m_joined, present);
    // Each membership held is added again: an adapter deleted and made anew
    // within one scan may come back with the same index and address (Windows
    // keeps an adapter's index when it is disabled and enabled), and only the
    // system knows the membership went with it. "In use" means it holds;
    // success means it had gone and is back.
    for (const InterfaceAddress& held : m_joined) {
        if (std::find(plan.drop.begin(), plan.drop.end(), held) != plan.drop.end())
            continue;
        if (SetMembership(socket, IP_ADD_MEMBERSHIP, group, held.address) == 0)
            change.joined.push_back(Dotted(held.address));
    }
    for (const InterfaceAddress& gone : plan.drop) {
        // Mostly gone with its interface already; an error changes nothing.
        SetMembership(socket, IP_DROP_MEMBERSHIP, group, gone.address);
        m_joined.erase(std::find(m_joined.begin(), m_joined.end(), gone));
    }
    for (const InterfaceAddress& item : plan.add) {
        const int error = SetMembership(socket, IP_ADD_MEMBERSHIP, group, item.address);
        // In use: another address of the same interface joined it already.
        if (error != 0 && error != WSAEADDRINUSE) {
            change.lastError = error;
            continue;
        }
        m_joined.push_back(item);
        if (error == 0)
            change.joined.push_back(Dotted(item.address));
    }
    return change;
}

} // namespace tolvane
