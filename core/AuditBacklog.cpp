#include "AuditBacklog.h"

namespace tolvane {

AuditBacklog::Result AuditBacklog::Write(const std::vector<std::string>& lines, bool flush, const Writer& writer,
                                         const RestoredLine& restoredLine)
{
    Result result;
    if (m_outage) {
        const std::size_t held = m_held.size();
        result.error = writer(m_held, false);
        if (result.error == 0) {
            // The end of the outage: a line right after the ones it held.
            m_outage = false;
            result.outageEnded = true;
            result.heldWritten = held;
            result.lost = m_lost;
            m_held.push_back(restoredLine(held, m_lost));
        }
    }
    m_held.insert(m_held.end(), lines.begin(), lines.end());
    if (result.error == 0)
        result.error = writer(m_held, flush);
    if (result.error == 0)
        return result;
    if (!m_outage) {
        m_outage = true;
        m_lost = 0;
        result.outageBegan = true;
    }
    // The oldest lines stay, so the lost ones are just before the end line.
    while (m_held.size() > kMaxHeldLines) {
        m_held.pop_back();
        ++m_lost;
    }
    return result;
}

} // namespace tolvane
