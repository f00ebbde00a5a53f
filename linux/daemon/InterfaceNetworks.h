// What getifaddrs lists, as the receiver needs it: each up interface's IPv4
// networks (to tell whether a datagram's source is on the network it came
// in on) and the interfaces the group is joined on. Apart from the call, so
// that lists made up as the kernel gives them test it: the namespace tests
// have no point-to-point link.
#pragma once

#include "ArrivalNetwork.h"
#include "MembershipPlan.h"

#include <ifaddrs.h>

#include <vector>

namespace tolvane {

// An interface's index by name (if_nametoindex); 0 when it is gone.
using InterfaceIndexOf = unsigned (*)(const char* name);

// The up interfaces' IPv4 networks, a point-to-point link's peer as one of
// its own; and of the interfaces that take multicast, one entry each (its
// first address names it) in present, when given.
void ReadInterfaceNetworks(const ifaddrs* list, InterfaceIndexOf indexOf, std::vector<InterfaceAddress>* present,
                           std::vector<InterfaceNetwork>& networks);

} // namespace tolvane
