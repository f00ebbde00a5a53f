// The messages between the service and the tray programs, over the named pipe
// \\.\pipe\Tolvane. Any local user can open that pipe, so every message is
// small and fixed in form, and a reader checks each one before it acts on it:
//
//   bytes 0-1   'T' 'V'
//   byte  2     version, 1
//   byte  3     kind
//   bytes 4-7   prompt number, little-endian: not 0 for the prompt kinds, 0 otherwise
//   bytes 8-9   payload length, little-endian: 0 for the prompt kinds and
//               Listening, 1..512 for rows and NotListening
//   bytes 10-11 zero
//   then exactly that many payload bytes.
#pragma once

#include "SystemNames.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

enum class PipeKind : std::uint8_t {
    ShowPrompt = 1,   // service to tray: show the countdown for this prompt
    Confirmed = 2,    // tray to service: the user pressed the shut-down button
    Cancelled = 3,    // tray to service: the user cancelled
    RanOut = 4,       // tray to service: the countdown ran out
    LogText = 5,      // service to tray: a text row for the log window
    LogFrame = 6,     // service to tray: a received datagram for the log window
    Listening = 7,    // service to tray: the service listens for this computer
    NotListening = 8, // service to tray: it does not, and the payload says why
};

// Who reads the message: each side takes only the kinds meant for it.
enum class PipeReader { Service, Tray };

struct PipeMessage {
    PipeKind kind = PipeKind::ShowPrompt;
    std::uint32_t prompt = 0;
    std::string payload;
};

enum class PipeFault {
    None,
    TooShort,    // less than a header, or less than the length it gives
    TooLong,     // more than the header and the length it gives
    BadHeader,   // not our magic, version or reserved bytes
    UnknownKind, // no such kind, or not one for this reader
    BadField,    // prompt number or payload length wrong for the kind
};

inline constexpr std::size_t kPipeHeaderSize = 12;
inline constexpr std::size_t kPipePayloadMax = 512;
inline constexpr std::size_t kPipeMessageMax = kPipeHeaderSize + kPipePayloadMax;

// The bytes of a message; the payload is cut to kPipePayloadMax.
std::vector<std::uint8_t> EncodePipeMessage(const PipeMessage& message);

// Checks and decodes one whole message as read from the pipe.
PipeFault DecodePipeMessage(const std::uint8_t* data, std::size_t size, PipeReader reader, PipeMessage& message);

// A short name of a fault for the log, e.g. "too-short".
const char* PipeFaultName(PipeFault fault);

} // namespace tolvane
