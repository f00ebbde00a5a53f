// The room survey: tolvane-send --survey multicasts a request on the agents'
// port and every agent answers with one unicast datagram. Both forms are fixed
// in size, and the request is exactly as large as an answer, so answering can
// never amplify what a sender puts on the network.
//
// No unit frame can be taken for either form, nor either form for a frame: a
// frame passes only when the byte before its last is the sum of the bytes from
// offset 4 up to it; here that byte is always that sum plus one. So the
// frame checks refuse every request at the checksum, and a frame whose
// checksum is right is no request.
//
// The request, kSurveyRequestSize bytes:
//   bytes 0-3     'T' 'V' 'S' 'Y'
//   byte  4       kind, 'Q' (0x51; a frame's command is 0x24)
//   byte  5       version, 1
//   bytes 6-7     zero
//   bytes 8-15    nonce, chosen by the sender; the answer echoes it
//   byte  16      length of the identity to test, 0 (none) to 10
//   bytes 17-26   the identity's decimal digits, zero after its length
//   bytes 27-173  zero: padding up to the size of an answer
//   byte  174     guard: (sum of bytes 4-173 + 1) modulo 256
//   byte  175     zero
//
// The answer, kSurveyAnswerSize bytes, all numbers little-endian:
//   bytes 0-3     'T' 'V' 'S' 'Y'
//   byte  4       kind, 'A' (0x41)
//   byte  5       version, 1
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
//   byte  36      number of listening addresses, 0 to 8
//   bytes 37-39   zero
//   bytes 40-71   the addresses, 4 bytes each in network order, zero after the count
//   bytes 72-103  agent version, UTF-8, zero after its end
//   bytes 104-167 host name, UTF-8, zero after its end
//   bytes 168-173 zero
//   byte  174     guard: (sum of bytes 4-173 + 1) modulo 256
//   byte  175     zero
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr std::size_t kSurveyAnswerSize = 176;
inline constexpr std::size_t kSurveyRequestSize = kSurveyAnswerSize;
inline constexpr std::size_t kSurveyMaxAddresses = 8;
inline constexpr std::size_t kSurveyVersionField = 32;
inline constexpr std::size_t kSurveyHostField = 64;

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

using SurveyNonce = std::array<std::uint8_t, 8>;

struct SurveyRequest {
    SurveyNonce nonce{};
    std::string identity; // empty, or 1 to 10 decimal digits
};

struct SurveyAnswer {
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
};

// Bytes of a request; an identity that is not 0 to 10 digits is left out.
std::vector<std::uint8_t> EncodeSurveyRequest(const SurveyRequest& request);
// False unless data is exactly one well-formed request.
bool DecodeSurveyRequest(const std::uint8_t* data, std::size_t size, SurveyRequest& request);

// Bytes of an answer; texts and addresses beyond their room are cut.
std::vector<std::uint8_t> EncodeSurveyAnswer(const SurveyAnswer& answer);
// False unless data is exactly one well-formed answer.
bool DecodeSurveyAnswer(const std::uint8_t* data, std::size_t size, SurveyAnswer& answer);

} // namespace tolvane
