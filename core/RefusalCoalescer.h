// Keeps a flood of refused datagrams from flooding the audit file: at most one
// line per sender and verdict per minute, each with the number of datagrams it
// stands for. Times are monotonic milliseconds from the caller.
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
    // one entry whose sender is empty, so a flood from forged addresses cannot
    // grow the table without bound.
    static constexpr std::size_t kMaxSenders = 256;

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
    // count of those held back meanwhile).
    std::optional<Summary> Offer(const std::string& sender, int verdict, const std::string& identity,
                                 const std::string& details, std::uint64_t nowMs);

    // The lines whose minute has passed with refusals held back; forgets keys
    // that have been quiet for a minute.
    std::vector<Summary> TakeDue(std::uint64_t nowMs);

    // Every count held back, whatever its minute (before exit or power-off).
    std::vector<Summary> TakeAll();

private:
    struct Entry {
        std::uint64_t windowStartMs = 0;
        std::uint64_t pending = 0; // refusals since the last line
        std::string identity;
        std::string details;
    };

    std::map<Key, Entry> m_entries;
};

} // namespace tolvane
