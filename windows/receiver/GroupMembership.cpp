#include "GroupMembership.h"

#include "AdapterList.h"

#include <ws2tcpip.h> // IP_ADD_MEMBERSHIP is 12 here, 5 in the old winsock.h

#include <algorithm>

namespace tolvane {

namespace {

constexpr InterfaceAddress kAnyInterface{};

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

JoinAnswer AnswerOf(int error)
{
    switch (error) {
    case 0:
        return JoinAnswer::Done;
    case WSAEADDRINUSE:
        return JoinAnswer::InUse;
    // Windows' answer to a second join on one interface ("Multicast Socket
    // Option Behavior"), and to an address no interface has.
    case WSAEADDRNOTAVAIL:
        return JoinAnswer::AddressNotKnown;
    default:
        return JoinAnswer::OtherError;
    }
}

std::string Dotted(ULONG address)
{
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

bool WasJoined(const std::vector<InterfaceAddress>& joined, std::uint32_t index)
{
    return std::any_of(joined.begin(), joined.end(),
                       [index](const InterfaceAddress& item) { return item.index == index; });
}

} // namespace

GroupMembership::SystemCalls GroupMembership::Windows()
{
    return {SetMembership, ListInterfaceAddresses};
}

std::vector<std::uint32_t> GroupMembership::Addresses() const
{
    return AddressesOfJoinedInterfaces(m_joined, m_present);
}

void GroupMembership::ReadNetworks()
{
    std::vector<InterfaceAddress> present;
    m_calls.listInterfaces(present, m_networks);
}

GroupMembership::Change GroupMembership::Refresh(SOCKET socket, ULONG group)
{
    Change change;
    std::vector<InterfaceAddress> present;
    if (!m_calls.listInterfaces(present, m_networks))
        present.assign(1, kAnyInterface);

    const std::vector<InterfaceAddress> before = m_joined;
    const MembershipPlan plan = PlanMembership(m_joined, present);
    // Each membership held is added again: an adapter deleted and made anew
    // within one scan may come back with the same index and address (Windows
    // keeps an adapter's index when it is disabled and enabled), and only the
    // system knows the membership went with it. A refusal means it holds;
    // success means it had gone and is back.
    for (const InterfaceAddress& held : m_joined) {
        if (std::find(plan.drop.begin(), plan.drop.end(), held) != plan.drop.end())
            continue;
        if (m_calls.setMembership(socket, IP_ADD_MEMBERSHIP, group, held.address) == 0)
            change.joined.push_back(Dotted(held.address));
    }
    for (const InterfaceAddress& gone : plan.drop) {
        // Mostly gone with its interface or address already; an error changes nothing.
        m_calls.setMembership(socket, IP_DROP_MEMBERSHIP, group, gone.address);
        m_joined.erase(std::find(m_joined.begin(), m_joined.end(), gone));
    }
    for (const InterfaceAddress& item : plan.add) {
        const int error = m_calls.setMembership(socket, IP_ADD_MEMBERSHIP, group, item.address);
        if (!JoinLeftMember(AnswerOf(error), WasJoined(before, item.index))) {
            change.lastError = error;
            continue;
        }
        m_joined.push_back(item);
        if (error == 0)
            change.joined.push_back(Dotted(item.address));
    }
    m_present = std::move(present);
    return change;
}

} // namespace tolvane
