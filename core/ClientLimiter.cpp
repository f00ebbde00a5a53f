#include "ClientLimiter.h"

namespace tolvane {

bool ClientLimiter::Admit(std::uint64_t owner, long inUse, long limit)
{
    if (limit > 0 && inUse >= limit - kReserve)
        return false;
    std::size_t& mine = m_perOwner[owner];
    if (mine >= kPerUser || m_total >= kTotal) {
        if (mine == 0)
            m_perOwner.erase(owner);
        return false;
    }
    ++mine;
    ++m_total;
    return true;
}

void ClientLimiter::Release(std::uint64_t owner)
{
    const auto found = m_perOwner.find(owner);
    if (found == m_perOwner.end())
        return;
    if (--found->second == 0)
        m_perOwner.erase(found);
    --m_total;
}

} // namespace tolvane
