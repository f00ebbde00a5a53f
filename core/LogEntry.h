// The packing of a WM_LOG_ENTRY's lParam: a 24-bit length and 8 bits of flags.
#pragma once

#include "PrivateMessages.h"

#include <cstdint>

namespace tolvane {

inline constexpr std::uint32_t LOG_FRAME = 0x10;    // the data is a datagram, shown as hex
inline constexpr std::uint32_t LOG_RECEIVED = 0x01; // the datagram was received (else sent)
inline constexpr std::uint32_t kLogMaxLength = 512; // longest text or data a row shows

constexpr std::uint32_t PackLogParam(std::uint32_t length, std::uint32_t flags)
{
    return (length & 0x00FFFFFFu) | (flags << 24);
}
constexpr std::uint32_t LogParamLength(std::uint32_t packed)
{
    return packed & 0x00FFFFFFu;
}
constexpr std::uint32_t LogParamFlags(std::uint32_t packed)
{
    return packed >> 24;
}
constexpr std::uint32_t CapLogLength(std::uint32_t length)
{
    return length > kLogMaxLength ? kLogMaxLength : length;
}

} // namespace tolvane
