// The room survey: tolvane-send --survey multicasts a request on the agents'
// port and every agent answers with one unicast datagram. Each form is fixed
// in size by its version, and an agent answers in the version of the request
// it got, as large as that request, so answering can never amplify what a
// sender puts on the network.
//
// Versions: 1 (176 bytes) carries the agent's state; 2 (384 bytes) adds, per
// listening address, the adapter's name, hardware address and whether it
// would wake the computer. Agents that know only version 1 take nothing but a
// 176-byte request, so a sender sends each copy in both versions with one
// nonce, version 2 first: a newer agent answers the first it gets and drops
// the other as a copy of its nonce; an older one refuses the version 2
// datagram at the frame checks' checksum (a refusal row, no outcome) and
// answers the version 1. A version 1 answer reads with its wake facts unknown.
//
// No unit frame can be taken for any form, nor any form for a frame: a frame
// passes only when the byte before its last is the sum of the bytes from
// offset 4 up to it; here that byte is always that sum plus one. So the
// frame checks refuse every request at the checksum, and a frame whose
// checksum is right is no request.
//
// The request, SurveyFormSize(version) bytes (S below):
//   bytes 0-3     'T' 'V' 'S' 'Y'
//   byte  4       kind, 'Q' (0x51; a frame's command is 0x24)
//   byte  5       version, 1 or 2
//   bytes 6-7     zero
//   bytes 8-15    nonce, chosen by the sender; the answer echoes it
//   byte  16      length of the identity to test, 0 (none) to 10
//   bytes 17-26   the identity's decimal digits, zero after its length
//   bytes 27-S-3  zero: padding up to the size of an answer
//   byte  S-2     guard: (sum of bytes 4 to S-3 + 1) modulo 256
//   byte  S-1     zero
//
// The answer, as large as the request, all numbers little-endian:
//   bytes 0-3     'T' 'V' 'S' 'Y'
//   byte  4       kind, 'A' (0x41)
//   byte  5       version, 1 or 2: the request's
//   bytes 6-7     zero
//   bytes 8-15    the request's nonce
//   byte  16      platform: 1 Windows, 2 Linux
//   byte  17      role: 1 tray program, 2 service
//   byte  18      listening: 0 no, 1 yes
//   byte  19      bound to an identity: 0 no, 1 yes
//   byte  20      would obey the tested identity: 0 none was given, 1 yes,
//                 2 another identity, 3 consent off, 4 not listening
//   byte  21      at once: 0 the countdown first, 1 powers off at once
//   byte  22      tray: 0 not a service, 1 one is there, 2 none is there
//   byte  23      last command's outcome (SurveyOutcome, 0 to 9), 0 none yet
//   bytes 24-31   last command's time, seconds since 1970 (0 none yet)
//   bytes 32-35   seconds the agent has run
//   byte  36      number of listening addresses N, 0 to 8
//   bytes 37-39   zero
//   bytes 40-71   the addresses, 4 bytes each in network order, zero after N
//   bytes 72-103  agent version, UTF-8, zero after its end
//   bytes 104-167 host name, UTF-8, zero after its end
//  version 1:
//   bytes 168-173 zero
//   byte  174     guard: (sum of bytes 4-173 + 1) modulo 256
//   byte  175     zero
//  version 2:
//   byte  168     fast startup (a hybrid shutdown): 0 unknown, 1 off, 2 on
//   byte  169     the agent's own wake setting: 0 unknown, 1 off, 2 on
//   bytes 170-175 zero
//   bytes 176-367 eight adapter blocks of 24 bytes, the i-th for the i-th
//                 address, all zero after N:
//     +0-5          hardware address, all zero when unknown
//     +6            wake: 0 unknown, 1 ready, 2 off, 3 unsupported
//     +7            reason (SurveyWakeReason); a reader shows a code it does
//                   not know by its number
//     +8-23         adapter name, UTF-8, zero after its end
//   bytes 368-381 zero
//   byte  382     guard: (sum of bytes 4-381 + 1) modulo 256
//   byte  383     zero
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr std::uint8_t kSurveyForm1 = 1;
inline constexpr std::uint8_t kSurveyForm2 = 2;
inline constexpr std::uint8_t kSurveyFormLatest = kSurveyForm2;
inline constexpr std::size_t kSurveyForm1Size = 176;
inline constexpr std::size_t kSurveyForm2Size = 384;
inline constexpr std::size_t kSurveyMaxSize = kSurveyForm2Size;
inline constexpr std::size_t kSurveyMaxAddresses = 8;
inline constexpr std::size_t kSurveyVersionField = 32;
inline constexpr std::size_t kSurveyHostField = 64;
inline constexpr std::size_t kSurveyAdapterNameField = 16;

// Bytes of both forms of a version: kSurveyForm2Size for any but 1.
std::size_t SurveyFormSize(std::uint8_t form);

enum class SurveyPlatform : std::uint8_t { Windows = 1, Linux = 2 };
enum class SurveyRole : std::uint8_t { Tray = 1, Service = 2 };

enum class SurveyObey : std::uint8_t {
    NotAsked = 0, // the request named no identity
    Yes = 1,
    OtherIdentity = 2,
    ConsentOff = 3,
    NotListening = 4,
};

enum class SurveyTray : std::uint8_t { NotService = 0, Present = 1, Absent = 2 };

// What became of the last command the agent accepted or refused.
enum class SurveyOutcome : std::uint8_t {
    None = 0,
    PoweredOff = 1, // at once, without the countdown
    Confirmed = 2,  // the user pressed shut-down in the countdown
    Cancelled = 3,
    RanOut = 4, // the countdown ran out and powered off
    NoAnswer = 5,
    Refused = 6,       // the frame failed a check
    CountingDown = 7,  // the countdown is open now
    PromptFailed = 8,  // the countdown could not be shown; the computer stayed on
    NotPoweredOff = 9, // the system took the power-off, yet the agent still ran a minute later
};

// Whether an adapter would wake the computer on a magic packet.
enum class SurveyWake : std::uint8_t {
    Unknown = 0, // not told: a version 1 answer, or the system would not say
    Ready = 1,
    Off = 2,         // it could, but is not set to
    Unsupported = 3, // it cannot (a virtual adapter, no magic packet)
};

// Why an adapter's wake is what it is; the byte on the wire.
enum class SurveyWakeReason : std::uint8_t {
    None = 0,
    NoWake = 1,        // the adapter reports no wake support at all
    NoMagicPacket = 2, // it wakes, but not on a magic packet
    MagicOff = 3,      // magic packet supported, not enabled
    TurnOnFailed = 4,  // the agent was to turn it on and could not
    QueryFailed = 5,   // the system would not tell
    DeviceWakeOff = 6, // the system does not let the device wake the computer
    FastStartup = 7,   // the computer sleeps in a hybrid shutdown instead of powering off
};
inline constexpr std::uint8_t kSurveyWakeReasonLast = 7;

// An agent-level fact that may be unknown.
enum class SurveyToggle : std::uint8_t { Unknown = 0, Off = 1, On = 2 };

using SurveyMac = std::array<std::uint8_t, 6>;

// The adapter behind one listening address.
struct SurveyAdapter {
    SurveyMac mac{}; // all zero: unknown
    SurveyWake wake = SurveyWake::Unknown;
    std::uint8_t reason = 0; // a SurveyWakeReason, or a newer agent's code
    std::string name;        // UTF-8, cut to its field
    bool operator==(const SurveyAdapter&) const = default;
};

using SurveyNonce = std::array<std::uint8_t, 8>;

struct SurveyRequest {
    SurveyNonce nonce{};
    std::string identity; // empty, or 1 to 10 decimal digits
    std::uint8_t form = kSurveyFormLatest;
};

struct SurveyAnswer {
    std::uint8_t form = kSurveyFormLatest; // 1 or 2; the request's
    SurveyNonce nonce{};
    SurveyPlatform platform = SurveyPlatform::Windows;
    SurveyRole role = SurveyRole::Tray;
    bool listening = false;
    bool bound = false;
    SurveyObey obey = SurveyObey::NotAsked;
    bool atOnce = false;
    SurveyTray tray = SurveyTray::NotService;
    SurveyOutcome lastOutcome = SurveyOutcome::None;
    std::int64_t lastTime = 0;
    std::uint32_t uptimeSeconds = 0;
    std::vector<std::uint32_t> addresses; // network order, at most kSurveyMaxAddresses
    std::string version;                  // cut to fit its field
    std::string host;                     // cut to fit its field
    // From version 2 on. Decoded, adapters[i] belongs to addresses[i], one
    // for each (all unknown in a version 1 answer); encoded, a missing one
    // goes out unknown.
    std::vector<SurveyAdapter> adapters;
    SurveyToggle fastStartup = SurveyToggle::Unknown;
    SurveyToggle wakeSetting = SurveyToggle::Unknown; // e.g. [SYSTEM] WakeOnLan
};

// Bytes of a request in request.form; an identity that is not 0 to 10 digits
// is left out.
std::vector<std::uint8_t> EncodeSurveyRequest(const SurveyRequest& request);
// What a sender sends for one copy: the request in every version, newest
// first, so agents of every version answer it (once).
std::vector<std::vector<std::uint8_t>> EncodeSurveyRequests(const SurveyRequest& request);
// False unless data is exactly one well-formed request.
bool DecodeSurveyRequest(const std::uint8_t* data, std::size_t size, SurveyRequest& request);

// Bytes of an answer in answer.form; texts, addresses and adapters beyond
// their room are cut.
std::vector<std::uint8_t> EncodeSurveyAnswer(const SurveyAnswer& answer);
// False unless data is exactly one well-formed answer.
bool DecodeSurveyAnswer(const std::uint8_t* data, std::size_t size, SurveyAnswer& answer);

} // namespace tolvane
