// Log entries on their way from the receiver thread to the log window. The
// receiver must never wait for the user interface, so the queue is bounded:
// when it is full an entry is counted instead of kept, and the reader is told
// how many were left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

struct QueuedLogEntry {
    std::string data;     // the text (zero-terminated by the string) or the datagram's bytes
    std::uint32_t packed; // length and flags, as in a WM_LOG_ENTRY's lParam
};

class LogQueue {
public:
    explicit LogQueue(std::size_t capacity);
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // False when the queue is full: the entry is only counted. wakeReader is
    // set when the reader must be told that entries wait; it is told once per
    // batch, so a flood of entries gives one notice, not one each.
    bool Push(QueuedLogEntry entry, bool& wakeReader);

    // Every waiting entry, oldest first, and how many were left out since the
    // last call. Those came after the returned ones: entries are only left
    // out while the queue is full.
    std::vector<QueuedLogEntry> TakeAll(std::size_t& leftOut);

private:
    std::mutex m_lock;
    std::vector<QueuedLogEntry> m_entries;
    std::size_t m_capacity;
    std::size_t m_leftOut = 0;
    bool m_readerWoken = false;
};

} // namespace tolvane
