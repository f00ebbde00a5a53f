#include "RefusalCoalescer.h"

namespace tolvane {

std::optional<RefusalCoalescer::Summary> RefusalCoalescer::Offer(const std::string& sender, int verdict,
                                                                 const std::string& identity,
                                                                 const std::string& details, std::uint64_t nowMs)
{
    Key key{sender, verdict};
    auto it = m_entries.find(key);
    if (it == m_entries.end() && m_entries.size() >= kMaxSenders) {
        key.sender.clear();
        it = m_entries.find(key);
    }
    if (it == m_entries.end()) {
        m_entries.emplace(key, Entry{nowMs, 0, {}, {}});
        return Summary{key, identity, details, 1};
    }

    Entry& entry = it->second;
    if (nowMs - entry.windowStartMs < kWindowMs) {
        if (entry.pending++ == 0) {
            entry.identity = identity;
            entry.details = details;
        }
        return std::nullopt;
    }
    // A new minute: this line stands for the ones held back and this one.
    Summary summary{key, entry.pending > 0 ? entry.identity : identity, entry.pending > 0 ? entry.details : details,
                    entry.pending + 1};
    entry = Entry{nowMs, 0, {}, {}};
    return summary;
}

std::vector<RefusalCoalescer::Summary> RefusalCoalescer::TakeDue(std::uint64_t nowMs)
{
    std::vector<Summary> due;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& entry = it->second;
        if (nowMs - entry.windowStartMs < kWindowMs) {
            ++it;
        } else if (entry.pending == 0) {
            it = m_entries.erase(it); // quiet for a minute: a new refusal may write at once again
        } else {
            due.push_back(Summary{it->first, entry.identity, entry.details, entry.pending});
            entry = Entry{nowMs, 0, {}, {}};
            ++it;
        }
    }
    return due;
}

std::vector<RefusalCoalescer::Summary> RefusalCoalescer::TakeAll()
{
    std::vector<Summary> all;
    for (auto& [key, entry] : m_entries) {
        if (entry.pending > 0)
            all.push_back(Summary{key, entry.identity, entry.details, entry.pending});
        entry.pending = 0;
    }
    return all;
}

} // namespace tolvane
