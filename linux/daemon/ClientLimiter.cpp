#include "ClientLimiter.h"

namespace tolvane {

bool ClientLimiter::Admit(uid_t uid, int fd, long fdLimit)
{
    // A new descriptor takes the lowest free number, so its number tells
    // how many are open.
    if (fdLimit > 0 && fd >= fdLimit - kReserve)
        return false;
    std::size_t& mine = m_perUser[uid];
    if (mine >= kPerUser || m_total >= kTotal) {
        if (mine == 0)
            m_perUser.erase(uid);
        return false;
    }
    ++mine;
    ++m_total;
    return true;
}

void ClientLimiter::Release(uid_t uid)
{
    const auto found = m_perUser.find(uid);
    if (found == m_perUser.end())
        return;
    if (--found->second == 0)
        m_perUser.erase(found);
    --m_total;
}

} // namespace tolvane
