#include "MulticastReceiver.h"

#include "ArrivalNetwork.h"
#include "InterfaceNetworks.h"
#include "IpAddress.h"
#include "LogTexts.h"
#include "PortSetting.h"
#include "TextFormat.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
// The interfaces' networks are read again on a datagram from off them at
// most this often: a network added since the last look counts at once.
constexpr std::uint64_t kNetworksFreshUsec = 1000 * 1000;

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

// ReadInterfaceNetworks on the system's list as it is now.
void ListInterfaces(std::vector<InterfaceAddress>* present, std::vector<InterfaceNetwork>& networks)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        networks.clear();
        return;
    }
    ReadInterfaceNetworks(list, ::if_nametoindex, present, networks);
    ::freeifaddrs(list);
}

// The indexes of the interfaces that hold group (network order) for some
// socket, as /proc/net/igmp lists them; false when it cannot be read.
bool InterfacesHoldingGroup(std::uint32_t group, std::vector<std::uint32_t>& indexes)
{
    std::ifstream table("/proc/net/igmp");
    if (!table)
        return false;
    // The kernel prints the group's four bytes as one number of this machine's order.
    char wanted[9];
    std::snprintf(wanted, sizeof wanted, "%08X", static_cast<unsigned>(group));
    std::uint32_t device = 0;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty())
            continue;
        // A device line starts with its index; its groups follow, indented.
        if (line[0] != '\t') {
            device = static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
            continue;
        }
        const std::size_t start = line.find_first_not_of('\t');
        if (start != std::string::npos && line.compare(start, 8, wanted) == 0)
            indexes.push_back(device);
    }
    return true;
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
    // Which interface each datagram came in on: a survey request is answered
    // only when its source is on that interface's network.
    if (::setsockopt(socket.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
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
    std::vector<InterfaceAddress> present;
    ListInterfaces(&present, m_networks);
    sd_event_now(m_loop, CLOCK_MONOTONIC, &m_networksRead);
    const MembershipPlan plan = PlanMembership(m_joined, present);
    auto join = [&](const InterfaceAddress& item) {
        ip_mreqn request{};
        request.imr_multiaddr = group;
        request.imr_address.s_addr = item.address;
        request.imr_ifindex = static_cast<int>(item.index);
        return ::setsockopt(m_socket.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0 ? 0 : errno;
    };
    // Mostly gone with its interface already (the record stays): no error matters.
    auto leave = [&](const InterfaceAddress& item) {
        ip_mreqn request{};
        request.imr_multiaddr = group;
        request.imr_ifindex = static_cast<int>(item.index);
        ::setsockopt(m_socket.Get(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof request);
    };
    // Each membership held is verified: an interface deleted and made anew
    // within one look, under its old name, index and address, looks the same
    // here, and only the kernel knows its membership went with it. The
    // kernel keeps the socket's record of a membership whose interface went
    // away, so adding it again would say "in use" although the new interface
    // never joined: where /proc/net/igmp shows the interface without the
    // group, that record is dropped first. Then it is added again: "in use"
    // means it holds; success means it had gone and is back; any other error
    // leaves it to the next look.
    std::vector<std::uint32_t> holding;
    const bool holdingKnown = InterfacesHoldingGroup(group.s_addr, holding);
    std::vector<InterfaceAddress> lost;
    for (const InterfaceAddress& held : m_joined) {
        if (std::find(plan.drop.begin(), plan.drop.end(), held) != plan.drop.end())
            continue;
        if (holdingKnown && std::find(holding.begin(), holding.end(), held.index) == holding.end())
            leave(held);
        const int error = join(held);
        if (error == 0 && m_handlers.joined)
            m_handlers.joined(AddressText(held.address), held.index);
        else if (error != 0 && error != EADDRINUSE)
            lost.push_back(held);
    }
    for (const InterfaceAddress& item : lost)
        std::erase(m_joined, item);
    for (const InterfaceAddress& gone : plan.drop) {
        leave(gone);
        std::erase(m_joined, gone);
    }
    int lastError = 0;
    for (const InterfaceAddress& added : plan.add) {
        const int error = join(added);
        if (error != 0 && error != EADDRINUSE) {
            lastError = error;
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
    // Room for the one control message asked for, aligned as cmsghdr wants.
    union Control {
        cmsghdr header;
        std::uint8_t bytes[CMSG_SPACE(sizeof(in_pktinfo))];
    };
    static Control controls[kBatch];
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_in senders[kBatch];
    for (unsigned i = 0; i < kBatch; ++i) {
        vectors[i] = {buffers[i], kDatagramMax};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_control = controls[i].bytes;
    }
    for (int batch = 0; batch < kBatchesPerWake && m_socket; ++batch) {
        // Of what the kernel writes back, the lengths of the sender and the
        // control messages are read by it too.
        for (unsigned i = 0; i < kBatch; ++i) {
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
        }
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
            m_handlers.frame(senders[i], OnArrivalNetwork(senders[i].sin_addr.s_addr, messages[i].msg_hdr), buffers[i],
                             length);
            if (!m_socket)
                return;
        }
        if (received < static_cast<int>(kBatch))
            return;
    }
}

bool MulticastReceiver::OnArrivalNetwork(std::uint32_t source, msghdr& message)
{
    const in_pktinfo* arrival = nullptr;
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr; control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO)
            arrival = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(control));
    }
    // Without it nothing says where the datagram came from: not on any network.
    if (arrival == nullptr)
        return false;
    const auto index = static_cast<std::uint32_t>(arrival->ipi_ifindex);
    if (SourceOnArrivalNetwork(source, index, m_networks))
        return true;
    std::uint64_t now = 0;
    sd_event_now(m_loop, CLOCK_MONOTONIC, &now);
    if (now - m_networksRead < kNetworksFreshUsec)
        return false;
    ListInterfaces(nullptr, m_networks);
    m_networksRead = now;
    return SourceOnArrivalNetwork(source, index, m_networks);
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
