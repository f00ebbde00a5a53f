/*
 * Merges refusals into a few report lines. Offer takes each refusal as it comes, TakeDue collects
 * the lines whose minute is over, and TakeAll empties the counts. All three share the table of
 * entries and the budget; a count the budget turns away moves to the empty-sender entry of its
 * verdict. There is no lock here, so calls must not overlap, and nowMs must not go back, because
 * the unsigned differences would wrap and end a window early.
 */
#include "RefusalCoalescer.h"

#include <algorithm>

namespace tolvane {

std::optional<RefusalCoalescer::Summary> RefusalCoalescer::Offer(const std::string& sender, int verdict,
                                                                 const std::string& identity,
                                                                 const std::string& details, std::uint64_t nowMs)
{
    Key key{sender, verdict};
    auto it = m_entries.find(key);
    // A full table still serves the senders it knows; a new one is counted under the empty sender.
    // Those entries may take the map past kMaxSenders, by one per verdict.
    if (it == m_entries.end() && m_entries.size() >= kMaxSenders) {
        key.sender.clear();
        it = m_entries.find(key);
    }
    if (it == m_entries.end()) {
        // The entry is made even when the budget then refuses the line, so the sender's minute
        // starts now either way.
        m_entries.emplace(key, Entry{nowMs, 0, {}, {}});
        return Spend(Summary{key, identity, details, 1}, nowMs);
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
    // Reset before Spend: for the empty sender, AddToOthers puts a refused count back into this
    // same entry, and a later reset would wipe it. With 4 held back, the summary counts 5 and
    // pending restarts at 0.
    entry = Entry{nowMs, 0, {}, {}};
    return Spend(summary, nowMs);
}

std::vector<RefusalCoalescer::Summary> RefusalCoalescer::TakeDue(std::uint64_t nowMs)
{
    std::vector<Key> due;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const Entry& entry = it->second;
        if (nowMs - entry.windowStartMs < kWindowMs) {
            ++it;
        } else if (entry.pending == 0) {
            it = m_entries.erase(it); // quiet for a minute: a new refusal may write at once again
        } else {
            due.push_back(it->first);
            ++it;
        }
    }
    // "Other senders" first (their sender sorts first), the longest waiting
    // of them first, so that every verdict's sum gets its turn.
    std::stable_sort(due.begin(), due.end(), [this](const Key& a, const Key& b) {
        if (a.sender.empty() != b.sender.empty())
            return a.sender.empty();
        // Two named senders compare as equal, and the stable sort leaves them in the map's order.
        return a.sender.empty() && m_entries[a].windowStartMs < m_entries[b].windowStartMs;
    });

    std::vector<Summary> lines;
    for (const Key& key : due) {
        Entry& entry = m_entries[key];
        const Summary summary{key, entry.identity, entry.details, entry.pending};
        // The budget is asked before the reset, not through Spend, so a sum that must wait keeps
        // its old windowStartMs and sorts ahead of sums written meanwhile.
        if (key.sender.empty() && !TakeBudget(true, nowMs))
            continue; // waits for the next minute's budget, still counting
        entry = Entry{nowMs, 0, {}, {}};
        if (key.sender.empty())
            lines.push_back(summary);
        else if (auto line = Spend(summary, nowMs))
            lines.push_back(*line);
    }
    return lines;
}

std::vector<RefusalCoalescer::Summary> RefusalCoalescer::TakeAll(std::uint64_t nowMs)
{
    std::vector<Summary> lines;
    std::vector<Key> senders;
    for (const auto& [key, entry] : m_entries) {
        if (entry.pending > 0 && !key.sender.empty())
            senders.push_back(key);
    }
    // Named senders go first, so that counts the budget turns away reach the empty-sender entries
    // before the loop below writes those.
    for (const Key& key : senders) {
        Entry& entry = m_entries[key];
        const Summary summary{key, entry.identity, entry.details, entry.pending};
        entry.pending = 0;
        if (auto line = Spend(summary, nowMs))
            lines.push_back(*line);
    }
    // Whatever the budget: the last chance to write these counts.
    for (auto& [key, entry] : m_entries) {
        if (entry.pending > 0 && key.sender.empty())
            lines.push_back(Summary{key, entry.identity, entry.details, entry.pending});
        entry.pending = 0;
    }
    return lines;
}

std::optional<RefusalCoalescer::Summary> RefusalCoalescer::Spend(const Summary& summary, std::uint64_t nowMs)
{
    if (TakeBudget(summary.key.sender.empty(), nowMs))
        return summary;
    AddToOthers(summary, nowMs);
    return std::nullopt;
}

bool RefusalCoalescer::TakeBudget(bool others, std::uint64_t nowMs)
{
    // Both allowances refill together, and unused lines are not carried over. The window starts at
    // the first request after the old one ended, not on a fixed beat.
    if (!m_budgetStarted || nowMs - m_budgetStartMs >= kWindowMs) {
        m_budgetStarted = true;
        m_budgetStartMs = nowMs;
        m_senderLinesLeft = kSenderLinesPerMinute;
        m_otherLinesLeft = kOtherLinesPerMinute;
    }
    int& left = others ? m_otherLinesLeft : m_senderLinesLeft;
    if (left == 0)
        return false;
    --left;
    return true;
}

void RefusalCoalescer::AddToOthers(const Summary& summary, std::uint64_t nowMs)
{
    const Key key{{}, summary.key.verdict};
    auto it = m_entries.find(key);
    // A new sum's minute starts now, so it waits that long before it is due, unless TakeAll
    // fetches it.
    if (it == m_entries.end())
        it = m_entries.emplace(key, Entry{nowMs, 0, {}, {}}).first;
    Entry& entry = it->second;
    if (entry.pending == 0) {
        entry.identity = summary.identity;
        entry.details = summary.details;
    }
    // Adds the summary's whole count, as it may stand for many refusals: 3 pending and a refused
    // summary of 5 make 8.
    entry.pending += summary.count;
}

} // namespace tolvane
