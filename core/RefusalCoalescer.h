// Keeps a flood of refused datagrams from flooding the audit file: at most one
// line per sender and verdict per minute, each with the number of datagrams it
// stands for, and a fixed budget of lines per minute for all senders together,
// so that forged sender addresses cannot push the day's commands out of the
// file. Times are monotonic milliseconds from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tolvane {

class RefusalCoalescer {
public:
    static constexpr std::uint64_t kWindowMs = 60 * 1000;
    // Senders tracked at once; refusals from further senders are counted under
    // one entry per verdict whose sender is empty ("other senders"), so a flood
    // from forged addresses cannot grow the table without bound.
    static constexpr std::size_t kMaxSenders = 256;
    // Lines in any minute, for all senders together: two that name a sender,
    // and one "other senders" line that sums the rest. A line is at most about
    // 145 bytes (the longest verdict, an identity of ten escaped bytes, a
    // ten-digit count), so a day of floods writes at most 3 x 1,440 lines,
    // about 630 KB, and commonly about 350 KB: well under the default cap of
    // 1 MiB, so Tolvane.log and Tolvane.log.1 together still hold the whole day.
    static constexpr int kSenderLinesPerMinute = 2;
    static constexpr int kOtherLinesPerMinute = 1;

    struct Key {
        std::string sender; // dotted address; empty for "other senders"
        int verdict;        // the refusal's kind
        bool operator<(const Key& other) const
        {
            return std::tie(sender, verdict) < std::tie(other.sender, other.verdict);
        }
    };

    // What one line reports.
    struct Summary {
        Key key;
        std::string identity; // of the first refusal the line stands for
        std::string details;  // the verdict text of that refusal
        std::uint64_t count;
    };

    // One refused datagram. Returns the line to write now, if any: the first
    // refusal of a key, or the first after its minute has passed (then with the
    // count of those held back meanwhile), when the minute's budget allows;
    // otherwise the count goes to the "other senders" line.
    std::optional<Summary> Offer(const std::string& sender, int verdict, const std::string& identity,
                                 const std::string& details, std::uint64_t nowMs);

    // The lines whose minute has passed with refusals held back, within the
    // budget ("other senders" first, as it sums the most); forgets keys that
    // have been quiet for a minute.
    std::vector<Summary> TakeDue(std::uint64_t nowMs);

    // Every count held back, whatever its minute (before exit or power-off):
    // the senders the budget still allows, and the "other senders" lines with
    // the rest.
    std::vector<Summary> TakeAll(std::uint64_t nowMs);

private:
    struct Entry {
        std::uint64_t windowStartMs = 0;
        std::uint64_t pending = 0; // refusals since the last line
        std::string identity;
        std::string details;
    };

    // The line if the budget allows it; otherwise its count is added to the
    // "other senders" entry of its verdict and nothing is written now.
    std::optional<Summary> Spend(const Summary& summary, std::uint64_t nowMs);
    // One line of the minute's budget, for "other senders" or for a sender.
    bool TakeBudget(bool others, std::uint64_t nowMs);
    void AddToOthers(const Summary& summary, std::uint64_t nowMs);

    std::map<Key, Entry> m_entries;
    std::uint64_t m_budgetStartMs = 0;
    bool m_budgetStarted = false;
    int m_senderLinesLeft = 0;
    int m_otherLinesLeft = 0;
};

} // namespace tolvane
