#include "UdpSender.h"

#include <winsock2.h>
#include <ws2tcpip.h> // the IP_MULTICAST_* numbers of Winsock 2, not winsock.h's

#include <iphlpapi.h>

#include "IpAddress.h"

#include <memory>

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

bool UdpSender::BindForBroadcast(const std::string& address, std::string& error)
{
    const SOCKET s = static_cast<SOCKET>(m_socket);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::inet_addr(address.c_str());
    const BOOL on = TRUE;
    if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        error = Describe("setsockopt(SO_BROADCAST)");
        return false;
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = Describe(("bind to " + address).c_str());
        return false;
    }
    return true;
}

bool UdpSender::UseInterface(const std::string& address, std::string& error)
{
    const SOCKET s = static_cast<SOCKET>(m_socket);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::inet_addr(address.c_str());
    if (local.sin_addr.s_addr == INADDR_NONE) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = Describe(("bind to " + address).c_str());
        return false;
    }
    // Winsock takes the interface's address as a DWORD in network order.
    const DWORD interfaceAddress = local.sin_addr.s_addr;
    if (::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&interfaceAddress),
                     sizeof interfaceAddress) != 0) {
        error = Describe("setsockopt(IP_MULTICAST_IF)");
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

int UdpSender::WaitForAny(const std::vector<UdpSender*>& sockets, int timeoutMs, std::string& error)
{
    error.clear();
    fd_set readable;
    FD_ZERO(&readable);
    for (const UdpSender* sender : sockets)
        FD_SET(static_cast<SOCKET>(sender->m_socket), &readable);
    timeval wait{timeoutMs < 0 ? 0 : timeoutMs / 1000, timeoutMs < 0 ? 0 : timeoutMs % 1000 * 1000};
    const int count = ::select(0, &readable, nullptr, nullptr, &wait);
    if (count == SOCKET_ERROR)
        error = Describe("select");
    for (std::size_t i = 0; count > 0 && i < sockets.size(); ++i)
        if (FD_ISSET(static_cast<SOCKET>(sockets[i]->m_socket), &readable))
            return static_cast<int>(i);
    return -1;
}

namespace {

std::string Dotted(u_long hostOrder)
{
    const std::uint8_t octets[4] = {static_cast<std::uint8_t>(hostOrder >> 24),
                                    static_cast<std::uint8_t>(hostOrder >> 16),
                                    static_cast<std::uint8_t>(hostOrder >> 8), static_cast<std::uint8_t>(hostOrder)};
    return FormatSenderAddress(octets);
}

// The name the user knows the adapter by ("Ethernet 2"), in the ANSI code page.
std::string FriendlyName(const IP_ADAPTER_ADDRESSES& adapter)
{
    char name[256] = {};
    if (!adapter.FriendlyName ||
        ::WideCharToMultiByte(CP_ACP, 0, adapter.FriendlyName, -1, name, sizeof name, nullptr, nullptr) == 0)
        return "interface " + std::to_string(adapter.IfIndex);
    return name;
}

} // namespace

std::vector<LocalNetwork> ListLocalNetworks(std::string& error)
{
    std::vector<LocalNetwork> networks;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::unique_ptr<char[]> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.reset(new char[size]);
        result = ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()),
                                        &size);
    }
    if (result != NO_ERROR) {
        error = "GetAdaptersAddresses: error " + std::to_string(result);
        return networks;
    }
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK ||
            (adapter->Flags & IP_ADAPTER_NO_MULTICAST))
            continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
            const unsigned prefix = unicast->OnLinkPrefixLength;
            if (in->sin_family != AF_INET)
                continue;
            const u_long host = ::ntohl(in->sin_addr.s_addr);
            const u_long mask = prefix == 0 ? 0 : (0xFFFFFFFFul << (32 - prefix)) & 0xFFFFFFFFul;
            // A /31 or /32 (a tunnel's address) has no broadcast address.
            networks.push_back({FriendlyName(*adapter), Dotted(host),
                                prefix > 30 ? std::string() : Dotted((host & mask) | (~mask & 0xFFFFFFFFul))});
        }
    }
    return networks;
}

} // namespace tolvane
