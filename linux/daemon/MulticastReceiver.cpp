#include "MulticastReceiver.h"

#include "IpAddress.h"
#include "LogTexts.h"
#include "PortSetting.h"
#include "TextFormat.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tolvane {

namespace {

constexpr std::uint64_t kRetryUsec = 3 * 1000 * 1000;
constexpr std::uint64_t kRescanUsec = 30 * 1000 * 1000;
// What the socket may hold while the loop is busy (a power-off call, a
// flood): a burst of a few thousand datagrams.
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;
// Frames are 16 bytes; anything longer than this is no frame and is skipped.
constexpr std::size_t kDatagramMax = 1024;
constexpr unsigned kBatch = 64;
// Batches per wake-up, so that a flood leaves the loop time for the trays
// and the timers; the socket stays readable and the loop comes back.
constexpr int kBatchesPerWake = 16;

std::string AddressText(std::uint32_t address)
{
    std::uint8_t octets[4];
    std::memcpy(octets, &address, sizeof octets);
    return FormatSenderAddress(octets);
}

std::string ErrorText(int error)
{
    return std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")";
}

// Up, multicast-capable interfaces with an IPv4 address: one entry per
// interface and address.
std::vector<InterfaceAddress> PresentInterfaces()
{
    std::vector<InterfaceAddress> present;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return present;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0)
            continue;
        const unsigned index = ::if_nametoindex(entry->ifa_name);
        if (index == 0)
            continue;
        InterfaceAddress item{index, reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr};
        // One membership per interface: the first address names it.
        bool seen = false;
        for (const InterfaceAddress& other : present)
            seen = seen || other.index == index;
        if (!seen)
            present.push_back(item);
    }
    ::freeifaddrs(list);
    return present;
}

} // namespace

MulticastReceiver::MulticastReceiver(sd_event* loop, std::string portText, Handlers handlers)
    : m_loop(loop), m_portText(std::move(portText)), m_handlers(std::move(handlers)),
      m_watch(loop, [this] { Rescan(); })
{
}

void MulticastReceiver::Start()
{
    const auto port = ParsePortSetting(m_portText.c_str());
    if (!port) {
        // Read once at start: only a corrected Config.ini and a restart help.
        SetListening(false, FormatText(kTextBadPort, m_portText.c_str()));
        return;
    }
    m_port = *port;
    m_watch.Open();
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, kRescanUsec, 0, OnRescan, this) >= 0) {
        m_rescanTimer.reset(timer);
        sd_event_source_set_enabled(timer, SD_EVENT_ON);
    }
    if (!OpenSocket())
        ScheduleRetry();
}

bool MulticastReceiver::OpenSocket()
{
    auto fail = [this](int error) {
        CloseSocket(FormatText(kTextPortError, static_cast<unsigned>(m_port), ErrorText(error).c_str()));
        return false;
    };
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return fail(errno);
    const int on = 1;
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return fail(errno);
    // Root may go past net.core.rmem_max; otherwise the cap applies. A
    // smaller buffer still works, only a shorter burst fits.
    const int bufferBytes = kSocketBufferBytes;
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // Only the groups this socket joined: without it Linux hands a socket
    // bound to the port every group any program on the PC joined.
    const int off = 0;
    if (::setsockopt(socket.Get(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0)
        return fail(errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(m_port);
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return fail(errno);
    sd_event_source* source = nullptr;
    const int result = sd_event_add_io(m_loop, &source, socket.Get(), EPOLLIN, OnReadable, this);
    if (result < 0)
        return fail(-result);
    m_socketSource.reset(source);
    m_socket = std::move(socket);
    m_joined.clear();
    Rescan();
    return true;
}

void MulticastReceiver::CloseSocket(const std::string& reason)
{
    m_socketSource.reset();
    m_socket.Reset();
    m_joined.clear();
    SetListening(false, reason);
}

void MulticastReceiver::ScheduleRetry()
{
    if (!m_retryTold && m_handlers.retrying) {
        m_handlers.retrying(static_cast<unsigned>(kRetryUsec / 1000000));
        m_retryTold = true;
    }
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, kRetryUsec, 0, OnRetry, this) >= 0)
        m_retryTimer.reset(timer);
}

int MulticastReceiver::OnRetry(sd_event_source*, uint64_t, void* self)
{
    auto* receiver = static_cast<MulticastReceiver*>(self);
    if (!receiver->OpenSocket())
        receiver->ScheduleRetry();
    return 0;
}

int MulticastReceiver::OnRescan(sd_event_source* timer, uint64_t, void* self)
{
    static_cast<MulticastReceiver*>(self)->Rescan();
    std::uint64_t now = 0;
    sd_event_now(sd_event_source_get_event(timer), CLOCK_MONOTONIC, &now);
    sd_event_source_set_time(timer, now + kRescanUsec);
    sd_event_source_set_enabled(timer, SD_EVENT_ON);
    return 0;
}

void MulticastReceiver::Rescan()
{
    if (!m_socket)
        return;
    in_addr group{};
    ::inet_pton(AF_INET, kMulticastGroup, &group);
    const MembershipPlan plan = PlanMembership(m_joined, PresentInterfaces());
    for (const InterfaceAddress& gone : plan.drop) {
        ip_mreqn request{};
        request.imr_multiaddr = group;
        request.imr_ifindex = static_cast<int>(gone.index);
        // An interface that went away took its membership along: no error matters.
        ::setsockopt(m_socket.Get(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof request);
        std::erase(m_joined, gone);
    }
    int lastError = 0;
    for (const InterfaceAddress& added : plan.add) {
        ip_mreqn request{};
        request.imr_multiaddr = group;
        request.imr_address.s_addr = added.address;
        request.imr_ifindex = static_cast<int>(added.index);
        if (::setsockopt(m_socket.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0 &&
            errno != EADDRINUSE) {
            lastError = errno;
            continue;
        }
        m_joined.push_back(added);
        if (m_handlers.joined)
            m_handlers.joined(AddressText(added.address), added.index);
    }
    if (!m_joined.empty())
        SetListening(true, {});
    else
        SetListening(false, lastError != 0 ? ErrorText(lastError) : std::string(kTextNoInterface));
}

int MulticastReceiver::OnReadable(sd_event_source*, int, uint32_t, void* self)
{
    static_cast<MulticastReceiver*>(self)->Drain();
    return 0;
}

void MulticastReceiver::Drain()
{
    static std::uint8_t buffers[kBatch][kDatagramMax];
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_in senders[kBatch];
    for (unsigned i = 0; i < kBatch; ++i) {
        vectors[i] = {buffers[i], kDatagramMax};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
    }
    for (int batch = 0; batch < kBatchesPerWake && m_socket; ++batch) {
        // Of what the kernel writes back, only the sender's length is read by it too.
        for (unsigned i = 0; i < kBatch; ++i)
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        const int received = ::recvmmsg(m_socket.Get(), messages, kBatch, MSG_DONTWAIT, nullptr);
        if (received < 0) {
            const int error = errno;
            // Nothing more; or the report of an earlier send's failure: none harms the socket.
            if (error == EAGAIN || error == EINTR || error == ECONNREFUSED)
                return;
            CloseSocket(ErrorText(error));
            ScheduleRetry();
            return;
        }
        for (int i = 0; i < received; ++i) {
            const unsigned length = messages[i].msg_len;
            // Longer than any frame: skipped like any datagram that is no frame.
            if (length == 0 || (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0)
                continue;
            m_handlers.frame(senders[i], buffers[i], length);
            if (!m_socket)
                return;
        }
        if (received < static_cast<int>(kBatch))
            return;
    }
}

std::vector<std::uint32_t> MulticastReceiver::JoinedAddresses() const
{
    std::vector<std::uint32_t> addresses;
    for (const InterfaceAddress& joined : m_joined)
        addresses.push_back(joined.address);
    return addresses;
}

void MulticastReceiver::SetListening(bool listening, const std::string& reason)
{
    if (listening == m_listening && (listening || reason == m_reason))
        return;
    m_listening = listening;
    m_reason = listening ? std::string() : reason;
    if (listening)
        m_retryTold = false;
    if (m_handlers.state)
        m_handlers.state(listening, m_reason);
}

} // namespace tolvane
