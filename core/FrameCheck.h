// The checks every received datagram goes through before the computer obeys it.
#pragma once

#include "SettingsTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

inline constexpr std::uint8_t CMD_SHUTDOWN = 0x24;
inline constexpr std::size_t kMinFrameLength = 17; // 4 + command + 10 identity + checksum + 1
inline constexpr std::size_t kIdentityOffset = 5;
inline constexpr std::size_t kIdentityLength = 10;

enum class FrameVerdict {
    TooShort,
    BadChecksum,
    WrongCommand,
    WrongIdentity,
    NotEnabled,
    SenderNotAllowed, // AllowedSenders does not name the sender (checked first)
    BadSenderList,    // AllowedSenders does not read: nobody is obeyed
    NoIdentity,       // CentralID is empty: an unbound agent obeys nobody
    Accepted,         // passed every check; the power-off decision comes next
    PowerOffNow,
    StartCountdown,
};

struct FrameDecision {
    FrameVerdict verdict;
    std::string logText; // code page 936, as it goes into the event log
    bool Rejected() const { return verdict < FrameVerdict::Accepted; }
};

// Reads one value of the settings; empty text when it is absent.
using SettingReader = std::function<std::string(SettingKey key)>;

// Sum modulo 256 of the bytes from offset 4 to length - 3, against the byte at length - 2.
// False for a datagram too short to be a frame.
bool ChecksumMatches(const std::uint8_t* data, std::size_t length);

// The checksum-only test: TooShort, BadChecksum or Accepted.
FrameDecision CheckChecksum(const std::uint8_t* data, std::size_t length);

// Length, checksum, command code, then identity and consent; Accepted when all
// pass. Settings are asked for only once the frame itself has passed, and only
// as far as the checks go.
FrameDecision CheckFrame(const std::uint8_t* data, std::size_t length, const SettingReader& readSetting);

// The sender against AllowedSenders: a stranger's frame is refused for who
// sent it, whatever it holds beyond a right checksum. A list that does not
// read refuses every sender; read as empty it would obey everyone without a
// word. octets: the sender, first octet first.
FrameDecision CheckSender(const std::uint8_t (&octets)[4], const SettingReader& readSetting);

// Length and checksum, then CheckSender, then CheckFrame: like CheckFrame,
// it reads no setting for a datagram that is not a whole frame.
FrameDecision CheckFrameFrom(const std::uint8_t (&octets)[4], const std::uint8_t* data, std::size_t length,
                             const SettingReader& readSetting);

// What an accepted command does, from the value of AutoShutDown: PowerOffNow
// when it is non-zero, StartCountdown otherwise (also when it is missing).
FrameDecision DecidePowerOff(const std::string& autoShutDown);

// The two settings as the handler reads them; the settings form shows its
// boxes with the same functions, so a box never claims what the handler
// would refuse.
bool IsConsentGiven(const std::string& enable);        // exactly 1
bool PowersOffAtOnce(const std::string& autoShutDown); // non-zero

} // namespace tolvane
