#include "WindowLogChannel.h"

#include "LogEntry.h"

#include <utility>

namespace tolvane {

namespace {

// Entries waiting for the log window; more are counted, not kept.
constexpr std::size_t kLogQueueCapacity = 256;

} // namespace

CWindowLogChannel::CWindowLogChannel(HWND hWndLog) : m_hWndLog(hWndLog), m_logQueue(kLogQueueCapacity) {}

void CWindowLogChannel::Entry(QueuedLogEntry entry)
{
    if (m_hWndLog == nullptr)
        return;
    bool wakeReader = false;
    m_logQueue.Push(std::move(entry), wakeReader);
    // Posted, never sent: the log window may be busy, and the sender, often
    // the receiver thread, must get back to its socket.
    if (wakeReader)
        ::PostMessageA(m_hWndLog, WM_LOG_QUEUED, 0, reinterpret_cast<LPARAM>(&m_logQueue));
}

} // namespace tolvane
