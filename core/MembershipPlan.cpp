/*
 * Works out membership changes from two lists, what is joined and what is present, without
 * touching a socket. PlanMembership first settles which joined entries stay, because the additions
 * depend on which interfaces are still covered. The other functions judge a join's outcome and
 * list the addresses covered.
 */
#include "MembershipPlan.h"

#include <algorithm>

namespace tolvane {

namespace {

bool Contains(const std::vector<InterfaceAddress>& list, const InterfaceAddress& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool HasIndex(const std::vector<InterfaceAddress>& list, std::uint32_t index)
{
    return std::any_of(list.begin(), list.end(), [index](const InterfaceAddress& item) { return item.index == index; });
}

} // namespace

MembershipPlan PlanMembership(const std::vector<InterfaceAddress>& joined, const std::vector<InterfaceAddress>& present)
{
    MembershipPlan plan;
    std::vector<InterfaceAddress> kept;
    for (const auto& item : joined) {
        // Needs the same index and address, and keeps one entry per interface; a second one for
        // that index is dropped.
        if (Contains(present, item) && !HasIndex(kept, item.index))
            kept.push_back(item);
        else
            plan.drop.push_back(item);
    }
    for (const auto& item : present) {
        // With (1, A) joined and (1, B), (1, C), (2, D) present, (1, A) is dropped and (1, B) and
        // (2, D) are added.
        if (!HasIndex(kept, item.index) && !HasIndex(plan.add, item.index))
            plan.add.push_back(item);
    }
    return plan;
}

bool JoinLeftMember(JoinAnswer answer, bool interfaceWasJoined)
{
    switch (answer) {
    case JoinAnswer::Done:
    case JoinAnswer::InUse:
        return true;
    case JoinAnswer::AddressNotKnown:
        return interfaceWasJoined;
    case JoinAnswer::OtherError:
        return false;
    }
    return false;
}

std::vector<std::uint32_t> AddressesOfJoinedInterfaces(const std::vector<InterfaceAddress>& joined,
                                                       const std::vector<InterfaceAddress>& present)
{
    std::vector<std::uint32_t> addresses;
    for (const auto& item : present) {
        // Address 0 names no real address, so it is not reported.
        if (item.address != 0 && HasIndex(joined, item.index) &&
            std::find(addresses.begin(), addresses.end(), item.address) == addresses.end())
            addresses.push_back(item.address);
    }
    return addresses;
}

} // namespace tolvane
