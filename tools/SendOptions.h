// Command line of tolvane-send, the central-control unit simulator.
#pragma once

#include "FrameBuilder.h"
#include "WakePacket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr unsigned kDefaultPort = 8001;
inline constexpr char kDefaultGroup[] = "231.10.5.84";
inline constexpr std::size_t kLargestDatagram = 65507; // UDP over IPv4

struct SendOptions {
    std::string identity;
    unsigned port = kDefaultPort;
    std::string to = kDefaultGroup;
    unsigned ttl = 1;
    std::uint8_t command = 0x24;
    bool badChecksum = false;
    std::size_t payload = 0;
    std::optional<std::size_t> length;
    unsigned long count = 1;
    unsigned long intervalMs = 0;
    unsigned long rate = 0; // copies per second, 0: as --interval-ms says
    bool help = false;
    // --survey: ask the agents in the room instead of sending a frame.
    bool survey = false;
    std::string surveyIdentity; // --id: the identity whose command the agents would obey, or empty
    unsigned long waitSeconds = 2;
    bool waitGiven = false;
    bool json = false;
    // --wake: wake the adapters named by --mac, or the PCs of --room, instead
    // of sending a frame.
    bool wake = false;
    std::vector<MacAddress> macs;
    // --interface: the one local address to send from; empty: every
    // multicast-capable interface.
    std::string interfaceAddress;
    // --room: the room file a survey updates and a wake reads.
    std::string roomFile;
    std::vector<std::string> only; // --only: the room file's PCs to wake, by host name
};

struct ParsedCommandLine {
    bool ok = false;
    SendOptions options;
    std::string error; // for the user, when !ok
};

// args are the arguments after the program name.
ParsedCommandLine ParseSendOptions(const std::vector<std::string>& args);

FrameLayout ToFrameLayout(const SendOptions& options);

// When copy number index (from 0) is due, counted from the first: paced on a
// fixed schedule, so a high rate holds over seconds instead of drifting with
// each pause's overshoot.
std::chrono::nanoseconds SendDueTime(const SendOptions& options, unsigned long index);

// The --help text.
const char* SendUsage();

} // namespace tolvane
