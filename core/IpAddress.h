#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tolvane {

// "a.b.c.d" from an IPv4 address in network byte order, held as it sits in
// memory: the lowest-addressed byte is the first octet.
std::string FormatSenderAddress(const std::uint8_t (&octets)[4]);

// Four decimal numbers separated by dots, as sscanf("%d.%d.%d.%d") reads them:
// fields that do not parse stay 0; each field is taken as its low eight bits.
std::array<std::uint8_t, 4> ParseDottedAddress(const char* text);

} // namespace tolvane
