// [SYSTEM] AllowedSenders: the addresses a command may come from. IPv4
// addresses and CIDR ranges ("10.1.2.3", "10.1.0.0/16") separated by commas
// and/or blanks; a list with no entry lets any sender through, as before the
// key existed. The protocol carries no secret, so this is the only say the
// admin has over who may power a room off; it cannot stop a host on the same
// segment that forges an allowed address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Longer texts are refused rather than read in part: a list cut short by a
// reader's buffer could name another address than the admin wrote.
inline constexpr std::size_t kMaxSenderListLength = 1000;

struct SenderRange {
    std::uint32_t first; // host byte order: 10.0.0.0 is 0x0A000000
    int prefix;          // 0..32
    bool Contains(std::uint32_t address) const;
};

// Why a list was refused.
enum class SenderListProblem {
    Ok,
    NotAddress,  // an entry that is no dotted IPv4 address with an optional /n
    BadPrefix,   // n outside 0..32
    HostBitsSet, // "10.0.0.5/24": the range or the host? the admin must say
    TooLong,     // over kMaxSenderListLength characters
};

struct ParsedSenderList {
    SenderListProblem problem = SenderListProblem::Ok;
    std::string entry;   // the entry at fault
    std::string suggest; // HostBitsSet: the range with its host bits cleared
    std::vector<SenderRange> ranges;

    bool Ok() const { return problem == SenderListProblem::Ok; }
    bool AnySender() const { return Ok() && ranges.empty(); }
    // sender: the four octets, first octet first. False for a refused list.
    bool Allows(const std::uint8_t (&octets)[4]) const;
    // The entries as the installer writes them: "10.0.0.1,10.1.0.0/16".
    std::string Canonical() const;
};

ParsedSenderList ParseSenderList(std::string_view text);

// Why the list was refused, code page 936, naming the entry: for the verdict
// row, the settings form and the Windows installer.
std::string SenderListProblemText(const ParsedSenderList& parsed);

} // namespace tolvane
