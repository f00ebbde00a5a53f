#include "TrayServer.h"

#include "AuditTexts.h"
#include "LogTexts.h"
#include "TextFormat.h"
#include "Utf8Text.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tolvane {

namespace {

// Backlog of trays connecting at once: a few sessions on one PC.
constexpr int kBacklog = 16;
// Messages read from one client before the loop turns to its other work: a
// client that sends without pause must not hold up commands and answers.
constexpr int kReadsPerTurn = 64;
// Each tray's send buffer: some thousand rows while its window is busy.
constexpr int kSendBufferBytes = 1024 * 1024;
// %u 条日志因队列已满被省略！ (the Windows tray's words for the same)
constexpr char kTextRowsLeftOut[] = "%u 条日志因队列已满被省略！";

long SoftFdLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<long>(limit.rlim_cur);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

TrayServer::TrayServer(sd_event* loop, std::string path, std::vector<std::string> trayPaths, Handlers handlers)
    : m_loop(loop), m_path(std::move(path)), m_trayPaths(std::move(trayPaths)), m_handlers(std::move(handlers))
{
}

TrayServer::~TrayServer()
{
    // A socket file left behind would only be unlinked at the next start.
    if (m_listener)
        ::unlink(m_path.c_str());
}

int TrayServer::Open()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);

    // The folder is the unit's RuntimeDirectory; made here when run by hand.
    const std::string folder = FolderOf(m_path);
    if (!folder.empty() && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return errno;
    UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener)
        return errno;
    // A socket left by an earlier run that ended without cleaning up.
    ::unlink(m_path.c_str());
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno;
    // Connecting needs write permission on the socket; every user's tray must.
    if (::chmod(m_path.c_str(), 0666) != 0 || ::listen(listener.Get(), kBacklog) != 0)
        return errno;
    sd_event_source* source = nullptr;
    const int result = sd_event_add_io(m_loop, &source, listener.Get(), EPOLLIN, OnAccept, this);
    if (result < 0)
        return -result;
    m_listenSource.reset(source);
    m_listener = std::move(listener);
    return 0;
}

int TrayServer::OnAccept(sd_event_source*, int, uint32_t, void* self)
{
    static_cast<TrayServer*>(self)->Accept();
    return 0;
}

void TrayServer::Accept()
{
    for (;;) {
        UniqueFd fd(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd)
            return; // EAGAIN: all taken; anything else: the client is gone already
        // Who connected, fixed now: the PID alone could name another process
        // by the time a prompt is asked for.
        PeerIdentity peer;
        if (!PeerIdentity::Take(fd.Get(), peer))
            continue;
        // Over the bound the connection is closed at once: taken from the
        // backlog, it cannot keep the listener readable.
        // A new descriptor takes the lowest free number, so its number tells
        // how many are open.
        if (!m_limiter.Admit(peer.uid, fd.Get(), SoftFdLimit()))
            continue;
        Client client;
        client.peer = peer;
        client.tray = RunsTray(peer.pid) && peer.StillThere(); // the link read was of that process
        // Root may go past net.core.wmem_max; the buffer granted sets the budget.
        const int bufferBytes = kSendBufferBytes;
        if (::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
            ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
        int granted = 0;
        socklen_t grantedSize = sizeof granted;
        ::getsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &granted, &grantedSize);
        client.rowBudget = granted / 2;
        sd_event_source* source = nullptr;
        if (sd_event_add_io(m_loop, &source, fd.Get(), EPOLLIN, OnClientReadable, this) < 0) {
            m_limiter.Release(peer.uid);
            continue;
        }
        client.source.reset(source);
        client.fd = std::move(fd);
        const std::uint64_t id = ++m_lastClient;
        sd_event_source_set_userdata(source, this);
        m_clients.emplace(id, std::move(client));
        if (m_handlers.connected)
            m_handlers.connected(id);
    }
}

bool TrayServer::RunsTray(pid_t pid) const
{
    // The link names the file the process was started from, whatever it
    // calls itself; a process that is gone reads as no tray.
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0 && errno != ENOENT && errno != ESRCH) {
        // Not a tray then, and a command powers off without a countdown:
        // the admin must learn why (a unit without CAP_SYS_PTRACE, say).
        const std::string why = FormatText(kTextTrayUnreadable, link.c_str(), std::strerror(errno));
        std::fprintf(stderr, "tolvaned: %s\n", why.c_str());
        if (m_handlers.dropped)
            m_handlers.dropped(Cp936FromUtf8(why));
        return false;
    }
    if (length <= 0)
        return false;
    const std::string exe(target, static_cast<std::size_t>(length));
    for (const std::string& path : m_trayPaths)
        if (exe == path)
            return true;
    return false;
}

int TrayServer::OnClientReadable(sd_event_source*, int fd, uint32_t events, void* self)
{
    static_cast<TrayServer*>(self)->Read(fd, events);
    return 0;
}

void TrayServer::Read(int fd, std::uint32_t events)
{
    std::uint64_t id = 0;
    for (const auto& [clientId, client] : m_clients)
        if (client.fd.Get() == fd)
            id = clientId;
    if (id == 0)
        return;
    int reads = 0;
    for (; reads < kReadsPerTurn; ++reads) {
        // One byte more than the largest message, so an overlong one shows.
        std::uint8_t buffer[kPipeMessageMax + 1];
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && errno == EAGAIN) {
            if (events & (EPOLLHUP | EPOLLERR))
                break;
            return;
        }
        if (received <= 0)
            break; // the tray hung up, or its link broke
        PipeMessage message;
        const PipeFault fault =
            DecodePipeMessage(buffer, static_cast<std::size_t>(received), PipeReader::Service, message);
        if (fault != PipeFault::None) {
            if (!Faulty(id, fault))
                return; // let go
            continue;
        }
        if (m_handlers.message)
            m_handlers.message(id, message);
        if (!Connected(id))
            return;
    }
    // Still readable: the loop comes back once it has seen to the rest.
    if (reads < kReadsPerTurn)
        Drop(id);
}

bool TrayServer::Faulty(std::uint64_t id, PipeFault fault)
{
    Client& client = m_clients.at(id);
    const FaultBudget::Step step = client.faults.Fault(std::chrono::steady_clock::now());
    if (step.drop) {
        if (m_handlers.dropped)
            m_handlers.dropped(FormatText(kTextPipeClientFlooding, static_cast<unsigned>(step.leftOut)));
        Drop(id);
        return false;
    }
    if (!step.row || !m_handlers.dropped)
        return true;
    if (step.leftOut > 0)
        m_handlers.dropped(FormatText(kTextPipeFaultsLeftOut, static_cast<unsigned>(step.leftOut)));
    m_handlers.dropped(FormatText(kTextPipeMessageDropped, PipeFaultName(fault)));
    return true;
}

void TrayServer::Drop(std::uint64_t client)
{
    const auto found = m_clients.find(client);
    if (found == m_clients.end())
        return;
    m_limiter.Release(found->second.peer.uid);
    m_clients.erase(found);
    if (m_handlers.gone)
        m_handlers.gone(client);
}

bool TrayServer::RoomForRow(const Client& client)
{
    int queued = 0;
    return ::ioctl(client.fd.Get(), SIOCOUTQ, &queued) == 0 && queued < client.rowBudget;
}

int TrayServer::SendBytes(const Client& client, const std::vector<std::uint8_t>& bytes)
{
    for (;;) {
        if (::send(client.fd.Get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

bool TrayServer::Send(std::uint64_t client, const PipeMessage& message)
{
    const auto found = m_clients.find(client);
    if (found == m_clients.end())
        return false;
    Client& target = found->second;
    const bool row = message.kind == PipeKind::LogText || message.kind == PipeKind::LogFrame;
    if (row) {
        if (!RoomForRow(target)) {
            ++target.leftOut;
            return false;
        }
        // Their number, in their place, before the rows that follow them.
        if (target.leftOut > 0) {
            const PipeMessage notice{PipeKind::LogText, 0,
                                     FormatText(kTextRowsLeftOut, static_cast<unsigned>(target.leftOut))};
            if (SendBytes(target, EncodePipeMessage(notice)) == 0)
                target.leftOut = 0;
        }
    }
    const int error = SendBytes(target, EncodePipeMessage(message));
    if (error == 0)
        return true;
    if (error == EAGAIN && row)
        ++target.leftOut;
    else if (error != EAGAIN)
        Drop(client); // the tray's end is gone; its hang-up follows
    return false;
}

void TrayServer::Broadcast(const PipeMessage& message, bool traysOnly)
{
    std::vector<std::uint64_t> ids;
    for (const auto& [id, client] : m_clients)
        if (client.tray || !traysOnly)
            ids.push_back(id);
    for (std::uint64_t id : ids)
        Send(id, message);
}

bool TrayServer::IsTray(std::uint64_t client) const
{
    const auto found = m_clients.find(client);
    return found != m_clients.end() && found->second.tray;
}

bool TrayServer::AnyTray() const
{
    for (const auto& entry : m_clients)
        if (entry.second.tray)
            return true;
    return false;
}

std::vector<std::pair<std::uint64_t, PeerIdentity>> TrayServer::TrayClients() const
{
    std::vector<std::pair<std::uint64_t, PeerIdentity>> trays;
    for (const auto& [id, client] : m_clients)
        if (client.tray)
            trays.emplace_back(id, client.peer);
    return trays;
}

} // namespace tolvane
