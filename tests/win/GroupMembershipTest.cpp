// The group joined once per interface, as Windows keeps memberships: a second
// join on an interface already joined, through its other address, is refused
// with WSAEADDRNOTAVAIL ("Multicast Socket Option Behavior"). Wine answers
// as Linux does ("in use"), so a stand-in answers for the system, on a
// machine of a stand-in's own: interface 7 with two addresses, 9 with one.
#include "GroupMembership.h"

#include <gtest/gtest.h>

#include <ws2tcpip.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

ULONG Address(const char* dotted)
{
    in_addr address{};
    ::inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

const ULONG kGroup = Address("231.10.5.84");
const ULONG kFirst = Address("10.0.0.1");  // interface 7
const ULONG kSecond = Address("10.0.0.2"); // interface 7 too
const ULONG kOther = Address("10.2.0.1");  // interface 9

// What the stand-in system has and holds.
std::vector<InterfaceAddress> g_interfaces;
std::vector<std::uint32_t> g_memberships; // interface indexes the socket is a member on
std::uint32_t g_failingIndex = 0;         // a join on it fails with g_failure
int g_failure = 0;

int StandInSetMembership(SOCKET, int option, ULONG, ULONG interfaceAddress)
{
    const auto named = std::find_if(g_interfaces.begin(), g_interfaces.end(),
                                    [&](const InterfaceAddress& item) { return item.address == interfaceAddress; });
    if (named == g_interfaces.end())
        return WSAEADDRNOTAVAIL; // no interface has the address
    const auto held = std::find(g_memberships.begin(), g_memberships.end(), named->index);
    if (option == IP_DROP_MEMBERSHIP) {
        if (held == g_memberships.end())
            return WSAEINVAL;
        g_memberships.erase(held);
        return 0;
    }
    if (named->index == g_failingIndex)
        return g_failure;
    if (held != g_memberships.end())
        return WSAEADDRNOTAVAIL; // joined already on this interface
    g_memberships.push_back(named->index);
    return 0;
}

bool StandInListInterfaces(std::vector<InterfaceAddress>& addresses, std::vector<InterfaceNetwork>& networks)
{
    addresses = g_interfaces;
    networks.clear();
    for (const InterfaceAddress& item : g_interfaces)
        networks.push_back({item.index, item.address, Address("255.255.255.0")});
    return true;
}

class GroupMembershipTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_interfaces = {{7, kFirst}, {7, kSecond}, {9, kOther}};
        g_memberships.clear();
        g_failingIndex = 0;
        g_failure = 0;
    }

    GroupMembership m_membership{{StandInSetMembership, StandInListInterfaces}};
};

using Addresses = std::vector<std::uint32_t>;
using Texts = std::vector<std::string>;

} // namespace

TEST_F(GroupMembershipTest, AnInterfaceWithTwoAddressesIsJoinedOnceAndListedWhole)
{
    GroupMembership::Change change = m_membership.Refresh(INVALID_SOCKET, kGroup);
    EXPECT_EQ(change.lastError, 0);
    EXPECT_EQ(change.joined, (Texts{"10.0.0.1", "10.2.0.1"}));
    EXPECT_EQ(m_membership.Count(), 2u);
    EXPECT_EQ(m_membership.Addresses(), (Addresses{kFirst, kSecond, kOther}));

    // The next looks find every membership holding: no failure every 3 s.
    for (int look = 0; look < 2; ++look) {
        change = m_membership.Refresh(INVALID_SOCKET, kGroup);
        EXPECT_EQ(change.lastError, 0);
        EXPECT_EQ(change.joined, Texts{});
        EXPECT_EQ(m_membership.Addresses(), (Addresses{kFirst, kSecond, kOther}));
    }
    EXPECT_EQ(g_memberships, (std::vector<std::uint32_t>{7, 9}));
}

TEST_F(GroupMembershipTest, AnInterfaceThatLostTheAddressItJoinedThroughStaysJoined)
{
    m_membership.Refresh(INVALID_SOCKET, kGroup);
    // The address goes; the system keeps the interface's membership, and
    // refuses the join through the address left.
    g_interfaces = {{7, kSecond}, {9, kOther}};
    const GroupMembership::Change change = m_membership.Refresh(INVALID_SOCKET, kGroup);
    EXPECT_EQ(change.lastError, 0);
    EXPECT_EQ(change.joined, Texts{});
    EXPECT_EQ(m_membership.Count(), 2u);
    EXPECT_EQ(m_membership.Addresses(), (Addresses{kSecond, kOther}));
}

TEST_F(GroupMembershipTest, ARealFailureIsToldAndLeavesTheInterfaceOut)
{
    // Not available on an interface never joined: its address went away
    // between the list and the join.
    for (const int failure : {WSAENOBUFS, WSAEADDRNOTAVAIL}) {
        SCOPED_TRACE(failure);
        SetUp();
        g_failingIndex = 9;
        g_failure = failure;
        GroupMembership membership({StandInSetMembership, StandInListInterfaces});
        const GroupMembership::Change change = membership.Refresh(INVALID_SOCKET, kGroup);
        EXPECT_EQ(change.lastError, failure);
        EXPECT_EQ(membership.Count(), 1u);
        EXPECT_EQ(membership.Addresses(), (Addresses{kFirst, kSecond}));
    }
}
