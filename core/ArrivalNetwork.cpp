#include "ArrivalNetwork.h"

namespace tolvane {

namespace {

// Network order to host order and back, without a system header: the bytes
// of an address are read the way they sit in memory.
std::uint32_t Swap(std::uint32_t value)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

} // namespace

bool SourceOnArrivalNetwork(std::uint32_t source, std::uint32_t arrivalIndex,
                            const std::vector<InterfaceNetwork>& networks)
{
    for (const InterfaceNetwork& network : networks) {
        // A mask compares the same in either byte order.
        if (network.index == arrivalIndex && (source & network.netmask) == (network.address & network.netmask))
            return true;
    }
    return false;
}

std::uint32_t NetmaskOfPrefix(unsigned prefixLength)
{
    if (prefixLength == 0)
        return 0;
    const unsigned length = prefixLength > 32 ? 32 : prefixLength;
    const std::uint32_t hostOrder = length == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> length);
    // Swap maps host order to network order too: its own inverse.
    return Swap(hostOrder);
}

} // namespace tolvane
