// The one socket tolvane-send needs, behind the same calls on every system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

class UdpSender {
public:
    UdpSender();
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // A UDP socket whose multicast (and unicast) datagrams carry ttl and whose
    // multicast is also delivered to receivers on this machine.
    bool Open(unsigned ttl, std::string& error);
    // Sends from this local address (port chosen by the system): a broadcast
    // to 255.255.255.255 then leaves by that address's interface. Also lets
    // the socket send to broadcast addresses.
    bool BindForBroadcast(const std::string& address, std::string& error);
    // Sends from this local address and sends multicast out of its interface
    // (instead of the one the routing table picks); answers come back to it.
    bool UseInterface(const std::string& address, std::string& error);
    // address is a dotted IPv4 address.
    bool SendTo(const std::string& address, unsigned port, const std::vector<std::uint8_t>& data, std::string& error);
    // Waits up to timeoutMs for one datagram to the socket (the answers to a
    // survey come back to the port it was sent from). False on timeout or
    // error; error stays empty on timeout. address is in network order, port
    // in host order.
    bool Receive(std::vector<std::uint8_t>& data, std::uint32_t& address, std::uint16_t& port, int timeoutMs,
                 std::string& error);

    // Waits up to timeoutMs until one of sockets has a datagram to receive;
    // its index, or -1 on timeout (error empty) or error.
    static int WaitForAny(const std::vector<UdpSender*>& sockets, int timeoutMs, std::string& error);

private:
    std::intptr_t m_socket;
};

// One IPv4 network of an interface that is up, not loopback, and can
// multicast.
struct LocalNetwork {
    std::string interfaceName;
    std::string address;   // this machine's address there
    std::string broadcast; // the network's broadcast address; empty on a point-to-point link
};

// Every such network; empty with error set when the system cannot tell.
std::vector<LocalNetwork> ListLocalNetworks(std::string& error);

} // namespace tolvane
