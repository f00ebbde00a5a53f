// Whether a datagram's source address lies on a network of the interface the
// datagram arrived on. A request forged with a stranger's address (the victim
// of an amplified answer) arrives from the agent's own segment but names an
// address that is not there: answering it would send our answer elsewhere.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

// One IPv4 address of an interface with its netmask, as the system lists
// them; a point-to-point link's peer is its own entry with netmask
// 255.255.255.255.
struct InterfaceNetwork {
    std::uint32_t index = 0;   // the interface index
    std::uint32_t address = 0; // network order
    std::uint32_t netmask = 0; // network order
};

// True when source (network order) is on one of the networks of the
// interface arrivalIndex; false when that interface is not in the list (the
// arriving interface is not known, or went away meanwhile).
bool SourceOnArrivalNetwork(std::uint32_t source, std::uint32_t arrivalIndex,
                            const std::vector<InterfaceNetwork>& networks);

// The netmask (network order) of a prefix length; lengths above 32 count as 32.
std::uint32_t NetmaskOfPrefix(unsigned prefixLength);

} // namespace tolvane
