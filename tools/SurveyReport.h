// What tolvane-send --survey makes of the answers it collects: one entry per
// agent, the table sorted by address, the summary line and the JSON object.
#pragma once

#include "SurveyMessage.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tolvane {

struct SurveyEntry {
    std::uint32_t address = 0; // the answer's source, network order
    std::uint16_t port = 0;    // host order
    SurveyAnswer answer;
};

// Answers kept from one address: a PC's service and the tray programs of a
// few sessions. One host sending from many ports would otherwise fill the
// report, the room file and the next wake-up with made-up PCs.
inline constexpr std::size_t kSurveyMaxAnswersPerAddress = 4;

class SurveyReport {
public:
    // identity: what --id asked about, empty when nothing was.
    SurveyReport(SurveyNonce nonce, std::string identity);

    // One received datagram. False when it is no answer to this survey, a
    // second answer from the same address and port (counted as a duplicate),
    // or one more than kSurveyMaxAnswersPerAddress from one address (counted
    // as crowded).
    bool Add(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size);

    std::size_t Answered() const { return m_entries.size(); }
    std::size_t Duplicates() const { return m_duplicates; }
    std::size_t Foreign() const { return m_foreign; }
    std::size_t Crowded() const { return m_crowded; }

    // The entries sorted by address, then port.
    std::vector<SurveyEntry> Sorted() const;

    // "23 answered: 21 would obey 12345, 1 consent off, 1 bound to another unit;
    // 2 not ready to wake (1 off, 1 unknown)".
    std::string Summary() const;
    // PCs whose worst adapter is not ready to wake (an answer of the first
    // version, or one without adapters, counts as unknown).
    std::size_t NotReadyToWake() const;
    // A header row and one row per agent, in columns; local times.
    std::string Table() const;
    // {"answers": [...], "summary": {...}}; times in seconds since 1970.
    std::string Json() const;

private:
    std::string WakeSummary() const;

    SurveyNonce m_nonce;
    std::string m_identity;
    std::vector<SurveyEntry> m_entries;
    std::size_t m_duplicates = 0;
    std::size_t m_foreign = 0; // datagrams that were no answer to this survey
    std::size_t m_crowded = 0; // answers over the bound of one address
};

// A PC's wake readiness as the wake column judges it: its worst adapter.
struct PcWakeFacts {
    std::string state;   // "ready", "off", "unsupported" or "unknown"
    std::string adapter; // that adapter's name (cleaned), or empty
    std::string reason;  // why, or empty
};
PcWakeFacts PcWakeOf(const SurveyAnswer& answer);

// text as it is safe to print or store: what is not printable UTF-8 becomes
// '?' (the texts of an answer come from anyone on the network).
std::string CleanText(const std::string& text);
// Columns text takes on a terminal.
std::size_t TextWidth(const std::string& text);
// An address in network order as a.b.c.d.
std::string DottedAddress(std::uint32_t address);
// The rows as a table, each column as wide as its widest cell plus two.
std::string AlignedColumns(const std::vector<std::vector<std::string>>& rows);

} // namespace tolvane
