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
    // address is a dotted IPv4 address.
    bool SendTo(const std::string& address, unsigned port, const std::vector<std::uint8_t>& data, std::string& error);

private:
    std::intptr_t m_socket;
};

} // namespace tolvane
