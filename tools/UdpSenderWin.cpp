#include "UdpSender.h"

#include <winsock2.h>
#include <ws2tcpip.h> // the IP_MULTICAST_* numbers of Winsock 2, not winsock.h's

namespace tolvane {

namespace {

std::string Describe(const char* what)
{
    return std::string(what) + ": error " + std::to_string(::WSAGetLastError());
}

} // namespace

UdpSender::UdpSender() : m_socket(static_cast<std::intptr_t>(INVALID_SOCKET))
{
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
}

UdpSender::~UdpSender()
{
    if (static_cast<SOCKET>(m_socket) != INVALID_SOCKET)
        ::closesocket(static_cast<SOCKET>(m_socket));
    ::WSACleanup();
}

bool UdpSender::Open(unsigned ttl, std::string& error)
{
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        error = Describe("socket");
        return false;
    }
    m_socket = static_cast<std::intptr_t>(s);
    const DWORD hops = ttl;
    const DWORD loop = 1;
    if (::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&hops), sizeof hops) != 0 ||
        ::setsockopt(s, IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&hops), sizeof hops) != 0 ||
        ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&loop), sizeof loop) != 0) {
        error = Describe("setsockopt");
        return false;
    }
    return true;
}

bool UdpSender::SendTo(const std::string& address, unsigned port, const std::vector<std::uint8_t>& data,
                       std::string& error)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = ::htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = ::inet_addr(address.c_str());
    const int sent = ::sendto(static_cast<SOCKET>(m_socket), reinterpret_cast<const char*>(data.data()),
                              static_cast<int>(data.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent == SOCKET_ERROR) {
        error = Describe("sendto");
        return false;
    }
    if (static_cast<std::size_t>(sent) != data.size()) {
        error = "sendto: only " + std::to_string(sent) + " of " + std::to_string(data.size()) + " bytes sent";
        return false;
    }
    return true;
}

bool UdpSender::Receive(std::vector<std::uint8_t>& data, std::uint32_t& address, std::uint16_t& port, int timeoutMs,
                        std::string& error)
{
    error.clear();
    const SOCKET s = static_cast<SOCKET>(m_socket);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{timeoutMs < 0 ? 0 : timeoutMs / 1000, timeoutMs < 0 ? 0 : timeoutMs % 1000 * 1000};
    const int count = ::select(0, &readable, nullptr, nullptr, &wait);
    if (count == SOCKET_ERROR)
        error = Describe("select");
    if (count <= 0)
        return false;
    data.resize(65536);
    sockaddr_in from{};
    int fromSize = sizeof from;
    const int got = ::recvfrom(s, reinterpret_cast<char*>(data.data()), static_cast<int>(data.size()), 0,
                               reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got == SOCKET_ERROR) {
        // A datagram larger than the buffer, or the ICMP of an earlier send: not fatal.
        const int code = ::WSAGetLastError();
        if (code == WSAEMSGSIZE || code == WSAECONNRESET)
            return false;
        error = Describe("recvfrom");
        return false;
    }
    data.resize(static_cast<std::size_t>(got));
    address = from.sin_addr.s_addr;
    port = ::ntohs(from.sin_port);
    return true;
}

} // namespace tolvane
