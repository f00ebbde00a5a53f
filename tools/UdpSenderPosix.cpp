#include "UdpSender.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {

namespace {

std::string Describe(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

UdpSender::UdpSender() : m_socket(-1) {}

UdpSender::~UdpSender()
{
    if (m_socket >= 0)
        ::close(static_cast<int>(m_socket));
}

bool UdpSender::Open(unsigned ttl, std::string& error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        error = Describe("socket");
        return false;
    }
    m_socket = fd;
    const int hops = static_cast<int>(ttl);
    const int loop = 1;
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_TTL, &hops, sizeof hops) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        error = Describe("setsockopt");
        return false;
    }
    return true;
}

bool UdpSender::BindForBroadcast(const std::string& address, std::string& error)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    const int on = 1;
    const int fd = static_cast<int>(m_socket);
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        error = Describe("setsockopt(SO_BROADCAST)");
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = Describe(("bind to " + address).c_str());
        return false;
    }
    return true;
}

bool UdpSender::UseInterface(const std::string& address, std::string& error)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    const int fd = static_cast<int>(m_socket);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = Describe(("bind to " + address).c_str());
        return false;
    }
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr) != 0) {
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
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    const ssize_t sent = ::sendto(static_cast<int>(m_socket), data.data(), data.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) {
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
    pollfd ready{static_cast<int>(m_socket), POLLIN, 0};
    const int count = ::poll(&ready, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (count < 0 && errno != EINTR)
        error = Describe("poll");
    if (count <= 0)
        return false;
    data.resize(65536);
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t got = ::recvfrom(static_cast<int>(m_socket), data.data(), data.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got < 0) {
        error = Describe("recvfrom");
        return false;
    }
    data.resize(static_cast<std::size_t>(got));
    address = from.sin_addr.s_addr;
    port = ntohs(from.sin_port);
    return true;
}

int UdpSender::WaitForAny(const std::vector<UdpSender*>& sockets, int timeoutMs, std::string& error)
{
    error.clear();
    std::vector<pollfd> ready;
    for (const UdpSender* sender : sockets)
        ready.push_back({static_cast<int>(sender->m_socket), POLLIN, 0});
    const int count = ::poll(ready.data(), ready.size(), timeoutMs < 0 ? 0 : timeoutMs);
    if (count < 0 && errno != EINTR)
        error = Describe("poll");
    for (std::size_t i = 0; count > 0 && i < ready.size(); ++i)
        if (ready[i].revents != 0)
            return static_cast<int>(i);
    return -1;
}

std::vector<LocalNetwork> ListLocalNetworks(std::string& error)
{
    std::vector<LocalNetwork> networks;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        error = Describe("getifaddrs");
        return networks;
    }
    const unsigned wanted = IFF_UP | IFF_MULTICAST;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        if ((entry->ifa_flags & wanted) != wanted || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        // From the netmask, not the interface's broadcast field: an address
        // added without "brd" has none, yet its network still has one.
        const in_addr local = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        const in_addr mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr;
        // A point-to-point link, or a /32 or /31, has no broadcast address.
        const bool broadcasts = (entry->ifa_flags & IFF_BROADCAST) && mask.s_addr != htonl(0xFFFFFFFFu) &&
                                mask.s_addr != htonl(0xFFFFFFFEu);
        const in_addr all{local.s_addr | ~mask.s_addr};
        char address[INET_ADDRSTRLEN] = {};
        char broadcast[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &local, address, sizeof address);
        if (broadcasts)
            ::inet_ntop(AF_INET, &all, broadcast, sizeof broadcast);
        networks.push_back({entry->ifa_name, address, broadcast});
    }
    ::freeifaddrs(list);
    return networks;
}

} // namespace tolvane
