/*
 * Admits one prompt at a time: Request claims the gate, and Closed must free it again, starting
 * the refusal window after a cancel.
 */
#include "PromptGate.h"

namespace tolvane {

PromptGate::Decision PromptGate::Request(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_open)
        return Decision::AlreadyOpen;
    // Refused copies do not move m_cancelledAt, so the window runs from the cancel itself.
    if (m_cancelledAt && now - *m_cancelledAt < kCopyWindow)
        return Decision::CopyOfCancelled;
    m_open = true;
    m_cancelledAt.reset();
    return Decision::OpenPrompt;
}

void PromptGate::Closed(bool cancelled, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = false;
    if (cancelled)
        m_cancelledAt = now;
    else
        m_cancelledAt.reset();
}

} // namespace tolvane
