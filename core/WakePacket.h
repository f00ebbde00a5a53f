// The wake-up ("magic") packet a network adapter watches for while its
// computer is off: six 0xFF bytes, then the adapter's hardware address
// sixteen times.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

using MacAddress = std::array<std::uint8_t, 6>;

// The port adapters are usually set to listen on ("discard").
inline constexpr unsigned kWakePort = 9;
inline constexpr std::size_t kMagicPacketLength = 6 + 16 * 6;

// "AA:BB:CC:DD:EE:FF" or "AA-BB-CC-DD-EE-FF", either case. An address of a
// group (the lowest bit of the first octet set, broadcast included) or all
// zero names no adapter and is refused.
std::optional<MacAddress> ParseMacAddress(const std::string& text);

// "aa:bb:cc:dd:ee:ff".
std::string FormatMacAddress(const MacAddress& mac);

std::vector<std::uint8_t> BuildMagicPacket(const MacAddress& mac);

} // namespace tolvane
