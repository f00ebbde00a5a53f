/*
 * One pass over the list rebuilds networks and, where the caller wants it, adds to present.
 * Entries that are down, not IPv4 or without an index are skipped before their address is used.
 */
#include "InterfaceNetworks.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tolvane {

namespace {

std::uint32_t AddressOf(const sockaddr* address)
{
    // Callers check for AF_INET first, since the cast relies on it; the value stays in network
    // byte order.
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

} // namespace

void ReadInterfaceNetworks(const ifaddrs* list, InterfaceIndexOf indexOf, std::vector<InterfaceAddress>* present,
                           std::vector<InterfaceNetwork>& networks)
{
    networks.clear();
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        const unsigned index = indexOf(entry->ifa_name);
        if (index == 0)
            continue;
        const std::uint32_t address = AddressOf(entry->ifa_addr);
        const bool hasMask = entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET;
        // Without an IPv4 mask the network shrinks to the address itself.
        networks.push_back({index, address, hasMask ? AddressOf(entry->ifa_netmask) : NetmaskOfPrefix(32)});
        // A point-to-point link's one neighbour is its peer. The same field
        // holds a broadcast interface's broadcast address: only the flag tells.
        if ((entry->ifa_flags & IFF_POINTOPOINT) != 0 && entry->ifa_dstaddr != nullptr &&
            entry->ifa_dstaddr->sa_family == AF_INET)
            networks.push_back({index, AddressOf(entry->ifa_dstaddr), NetmaskOfPrefix(32)});
        if (present == nullptr || (entry->ifa_flags & IFF_MULTICAST) == 0)
            continue;
        bool seen = false;
        for (const InterfaceAddress& other : *present)
            seen = seen || other.index == index;
        if (!seen)
            present->push_back({index, address});
    }
}

} // namespace tolvane
