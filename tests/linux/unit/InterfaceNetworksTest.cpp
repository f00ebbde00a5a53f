// The receiver's networks from lists made up as getifaddrs gives them: a
// point-to-point link (a VPN, a PPP line) names its peer in the field where
// a broadcast interface names its broadcast address.
#include "InterfaceNetworks.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <deque>
#include <string>

using namespace tolvane;

namespace {

std::uint32_t Address(const char* dotted)
{
    in_addr address{};
    ::inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

unsigned IndexOf(const char* name)
{
    const std::string text = name;
    return text == "eth0" ? 2 : text == "ppp0" ? 3 : text == "tun0" ? 4 : 0;
}

// The entries of one list, linked in the order added.
class AddressList {
public:
    void Add(const char* name, unsigned flags, const char* address, const char* netmask, const char* other)
    {
        ifaddrs& entry = m_entries.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = Socket(address);
        entry.ifa_netmask = Socket(netmask);
        entry.ifa_dstaddr = other != nullptr ? Socket(other) : nullptr; // ifa_broadaddr too
        if (m_entries.size() > 1)
            m_entries[m_entries.size() - 2].ifa_next = &entry;
    }
    const ifaddrs* Head() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    sockaddr* Socket(const char* dotted)
    {
        sockaddr_in& address = m_addresses.emplace_back();
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = Address(dotted);
        return reinterpret_cast<sockaddr*>(&address);
    }
    std::deque<ifaddrs> m_entries;
    std::deque<sockaddr_in> m_addresses;
};

} // namespace

TEST(InterfaceNetworks, APointToPointPeerIsOnItsLinkAndABroadcastAddressIsNoPeer)
{
    AddressList list;
    list.Add("eth0", IFF_UP | IFF_BROADCAST | IFF_MULTICAST, "10.2.0.1", "255.255.255.0", "10.2.0.255");
    list.Add("ppp0", IFF_UP | IFF_POINTOPOINT | IFF_MULTICAST, "10.8.0.2", "255.255.255.255", "10.8.0.1");
    list.Add("tun0", IFF_POINTOPOINT | IFF_MULTICAST, "10.9.0.2", "255.255.255.255", "10.9.0.1"); // down
    std::vector<InterfaceAddress> present;
    std::vector<InterfaceNetwork> networks;
    ReadInterfaceNetworks(list.Head(), IndexOf, &present, networks);

    struct Case {
        const char* source;
        std::uint32_t arrival;
        bool on;
    };
    const Case cases[] = {
        {"10.8.0.1", 3, true},                            // the peer, over its link
        {"10.8.0.2", 3, true},                            // this end
        {"10.8.0.3", 3, false},                           // beyond the peer
        {"10.8.0.1", 2, false},                           // the peer's address, come in elsewhere
        {"10.2.0.77", 2, true}, {"10.2.0.255", 3, false}, // eth0's broadcast address is no one's peer
        {"10.9.0.1", 4, false},                           // a link that is down
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceOnArrivalNetwork(Address(c.source), c.arrival, networks), c.on)
            << c.source << " on interface " << c.arrival;
    EXPECT_EQ(present, (std::vector<InterfaceAddress>{{2, Address("10.2.0.1")}, {3, Address("10.8.0.2")}}));
}
