/*
 * Hands log entries from pushing threads to a reader under one mutex; the first kept entry asks
 * for a wake-up, and no other does until TakeAll empties the queue.
 */
#include "LogQueue.h"

#include <utility>

namespace tolvane {

LogQueue::LogQueue(std::size_t capacity) : m_capacity(capacity)
{
    m_entries.reserve(capacity);
}

bool LogQueue::Push(QueuedLogEntry entry, bool& wakeReader)
{
    std::lock_guard<std::mutex> lock(m_lock);
    wakeReader = false;
    if (m_entries.size() >= m_capacity) {
        ++m_leftOut;
        return false;
    }
    m_entries.push_back(std::move(entry));
    if (!m_readerWoken) {
        m_readerWoken = true;
        wakeReader = true;
    }
    return true;
}

std::vector<QueuedLogEntry> LogQueue::TakeAll(std::size_t& leftOut)
{
    std::vector<QueuedLogEntry> taken;
    // Allocated before locking; the swap then gives the queue this full-capacity buffer.
    taken.reserve(m_capacity);
    std::lock_guard<std::mutex> lock(m_lock);
    taken.swap(m_entries);
    leftOut = m_leftOut;
    m_leftOut = 0;
    m_readerWoken = false;
    return taken;
}

} // namespace tolvane
