#include "FaultBudget.h"

namespace tolvane {

FaultBudget::Step FaultBudget::Fault(Clock::time_point now)
{
    if (!m_started || now - m_windowStart >= kWindow) {
        m_started = true;
        m_windowStart = now;
        m_inWindow = 0;
    }
    ++m_inWindow;
    Step step;
    if (m_inWindow > kFaultsPerWindow) {
        step.drop = true;
        step.leftOut = m_leftOut + 1; // this one, too, gets no row of its own
        m_leftOut = 0;
        return step;
    }
    if (m_inWindow > kRowsPerWindow) {
        ++m_leftOut;
        return step;
    }
    step.row = true;
    step.leftOut = m_leftOut;
    m_leftOut = 0;
    return step;
}

} // namespace tolvane
