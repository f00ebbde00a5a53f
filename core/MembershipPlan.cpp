#include "MembershipPlan.h"

#include <algorithm>

namespace tolvane {

namespace {

bool Contains(const std::vector<InterfaceAddress>& list, const InterfaceAddress& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

MembershipPlan PlanMembership(const std::vector<InterfaceAddress>& joined, const std::vector<InterfaceAddress>& present)
{
    MembershipPlan plan;
    for (const auto& item : joined) {
        if (!Contains(present, item))
            plan.drop.push_back(item);
    }
    for (const auto& item : present) {
        if (!Contains(joined, item) && !Contains(plan.add, item))
            plan.add.push_back(item);
    }
    return plan;
}

} // namespace tolvane
