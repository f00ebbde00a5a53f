#include "UdpSocket.h"

#include "AuditLog.h"
#include "EntryGuard.h"
#include "FrameCheck.h"
#include "LogEntry.h"
#include "LogTexts.h"
#include "PortSetting.h"
#include "Settings.h"
#include "SystemError.h"
#include "TextFormat.h"
#include "WindowLogChannel.h"

#include <ws2tcpip.h>

#include <utility>

namespace tolvane {

namespace {

constexpr char kMulticastGroup[] = "231.10.5.84";
constexpr int kReceiveBufferSize = 1024;
// What the socket may hold while the thread is busy: a burst of a few
// thousand datagrams. Linux caps it at net.core.rmem_max (4 MiB here).
constexpr int kSocketBufferBytes = 1024 * 1024;
// How often the interfaces are looked at again. Windows can announce address
// changes, but Wine never does, and a look every few seconds is cheap.
constexpr ULONGLONG kRefreshMs = 3000;
// Longest a receive blocks, so that an idle receiver still looks at the
// interfaces in time; a busy one looks between datagrams.
constexpr DWORD kReceiveTimeoutMs = 1000;
// Pause before the socket is opened again after it could not be.
constexpr DWORD kRetryMs = 3000;
// How often a receiver standing by looks whether it must listen again.
constexpr DWORD kStandByPollMs = 250;
// The interfaces' networks are listed again on a datagram from off them at
// most this often: a network added since the last look counts at once.
constexpr ULONGLONG kNetworksFreshMs = 1000;

// A value of section COMM, cut to fit its field: the settings may hold longer text.
template <std::size_t N> void ReadCommValue(SettingKey key, char (&field)[N])
{
    ::lstrcpynA(field, ReadSetting(key).c_str(), static_cast<int>(N));
}

} // namespace

CUdpSocket::CUdpSocket(HWND hWndLog, HWND hWndOwner)
    : m_hWndOwner(hWndOwner), m_ownLog(std::make_unique<CWindowLogChannel>(hWndLog)), m_pLog(m_ownLog.get())
{
    ReadCommValues();
}

CUdpSocket::CUdpSocket(LogChannel& log, HWND hWndOwner) : m_hWndOwner(hWndOwner), m_pLog(&log)
{
    ReadCommValues();
}

void CUdpSocket::ReadCommValues()
{
    ReadCommValue(SettingKey::UnicastSendPort, m_szUnicastSendPort);
    ReadCommValue(SettingKey::UnicastRecvPort, m_szUnicastRecvPort);
    ReadCommValue(SettingKey::MulticastRecvPort, m_szMulticastRecvPort);
    ReadCommValue(SettingKey::MulticastAddress, m_szMulticastAddress);
}

CUdpSocket::~CUdpSocket() = default;

int CUdpSocket::HandleFrame(DWORD, const BYTE* data, int length)
{
    const FrameDecision decision = CheckChecksum(data, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (decision.Rejected()) {
        LogText(decision.logText);
        return -1;
    }
    return 0;
}

CUdpSocket::ListenState CUdpSocket::GetListenState() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_state;
}

void CUdpSocket::SetListening(bool listening, const std::string& reason)
{
    std::string row;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (listening == m_state.listening && (listening || reason == m_state.reason))
            return;
        if (!listening)
            row = FormatText(kTextNotListening, reason.c_str());
        else if (!m_state.reason.empty())
            row = FormatText(kTextListeningAgain, static_cast<unsigned>(m_port));
        m_state.listening = listening;
        if (!listening)
            m_state.reason = reason;
    }
    if (listening) {
        m_bRetryRecorded = false;
        Audit().RecordListen(m_szMulticastRecvPort, kMulticastGroup, ERROR_SUCCESS);
    } else {
        Audit().Record(AuditEvent::ListenFailed, reason);
    }
    if (!row.empty())
        LogText(row);
    OnListenStateChanged();
}

void CUdpSocket::OnListenStateChanged()
{
    if (m_hWndOwner != nullptr)
        ::PostMessageA(m_hWndOwner, WM_RECEIVER_STATE, 0, 0);
}

bool CUdpSocket::Start()
{
    if (m_hThread != nullptr)
        return GetListenState().listening; // once is enough: the thread keeps trying

    WSADATA wsaData;
    const int startup = ::WSAStartup(MAKEWORD(2, 2), &wsaData);
    if (startup != 0) {
        SetListening(false, SystemErrorText(static_cast<DWORD>(startup)));
        return false;
    }
    if (LOBYTE(wsaData.wVersion) != 2 || HIBYTE(wsaData.wVersion) != 2) {
        ::WSACleanup();
        SetListening(false, SystemErrorText(WSAVERNOTSUPPORTED));
        return false;
    }

    const auto port = ParsePortSetting(m_szMulticastRecvPort);
    if (!port) {
        SetListening(false, FormatText(kTextBadPort, m_szMulticastRecvPort));
        return false;
    }
    m_port = *port;

    // The first try here, so that a receiver that can listen does so when
    // Start returns; none while standing by.
    if (!m_bStandBy)
        OpenSocket();
    m_hThread = ::CreateThread(nullptr, 0, ReceiveThread, this, 0, &m_dwThreadId);
    if (m_hThread == nullptr) {
        CloseSocket(SystemErrorText(::GetLastError()));
        return false;
    }
    return GetListenState().listening;
}

DWORD WINAPI CUdpSocket::ReceiveThread(LPVOID receiver)
{
    static_cast<CUdpSocket*>(receiver)->ReceiveLoop();
    return 0;
}

void CUdpSocket::ReceiveLoop()
{
    // Reused for every datagram: the log keeps copies.
    char buffer[kReceiveBufferSize];
    for (;;) {
        // An exception must not end the thread, and with it the reception:
        // it is reported, and the next datagram is waited for.
        GuardedCall([&] { ReceiveNext(buffer, sizeof buffer); });
    }
}

void CUdpSocket::ReceiveNext(char* buffer, int size)
{
    // Every wait below ends within seconds, so this thread keeps the audit's
    // clock too, busy or idle, listening or standing by.
    if (::GetTickCount64() >= m_nextAuditCheck) {
        Audit().WriteDueRefusals();
        m_nextAuditCheck = ::GetTickCount64() + CAuditLog::kDueCheckMs;
    }
    if (m_bStandBy) {
        // Quietly: the computer is still listened for, only not by us.
        if (m_socket) {
            m_socket.Reset();
            m_membership.Clear();
        }
        ::Sleep(kStandByPollMs);
        return;
    }
    if (!m_socket) {
        // A port changed while standing by or failing is the one to open.
        if (FollowPortSetting())
            MoveToPort();
        else
            OpenSocket();
    }
    if (!m_socket) {
        // Once per failure: the tries go on every few seconds until one works.
        if (!m_bRetryRecorded) {
            Audit().Record(AuditEvent::ListenRetry, FormatText(kTextRetrying, static_cast<unsigned>(kRetryMs / 1000)));
            m_bRetryRecorded = true;
        }
        ::Sleep(kRetryMs);
        return;
    }
    if (::GetTickCount64() >= m_nextRefresh) {
        if (FollowPortSetting()) {
            MoveToPort();
            return;
        }
        // Our own shared socket keeps the exclusive bind out: closed for a moment.
        if (m_bSharedForNow) {
            m_socket.Reset();
            m_membership.Clear();
            m_bQuietJoins = true; // the same interfaces as a moment ago
            const bool opened = OpenSocket();
            m_bQuietJoins = false;
            if (!opened)
                return;
        }
        RefreshMembership();
        m_nextRefresh = ::GetTickCount64() + kRefreshMs;
    }
    sockaddr_in sender{};
    bool onArrivalNetwork = false;
    const int received = Receive(buffer, size, sender, onArrivalNetwork);
    // Zero bytes: nothing to check or show. Nor anything that came in while
    // the service took over: it has the same datagram.
    if (received <= 0 || m_bStandBy)
        return;
    // A survey's request gets its own row, never the frame's hex or a refusal.
    if (HandleSurvey(sender, onArrivalNetwork, reinterpret_cast<const BYTE*>(buffer), received))
        return;
    HandleFrame(sender.sin_addr.s_addr, reinterpret_cast<const BYTE*>(buffer), received);
    m_pLog->Frame(buffer, received);
}

UniqueSocket CUdpSocket::BindSocket(int sharing, int& error) const
{
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, 0));
    const BOOL on = TRUE;
    if (!socket || ::setsockopt(socket.Get(), SOL_SOCKET, sharing, reinterpret_cast<const char*>(&on), sizeof on) ==
                       SOCKET_ERROR) {
        error = ::WSAGetLastError();
        return {};
    }
    // A smaller buffer than asked for still works, only a shorter burst fits.
    const int bufferBytes = kSocketBufferBytes;
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof bufferBytes);
    // Which interface each datagram came in on, for the survey's check of
    // its source; without it frames still work and requests go unanswered.
    const DWORD pktinfo = TRUE;
    ::setsockopt(socket.Get(), IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&pktinfo), sizeof pktinfo);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::htonl(INADDR_ANY);
    local.sin_port = ::htons(m_port);
    // A receive that times out leaves a connection in doubt, but a datagram
    // socket simply goes on with the next datagram.
    const DWORD timeout = kReceiveTimeoutMs;
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR ||
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout) ==
            SOCKET_ERROR) {
        error = ::WSAGetLastError();
        return {};
    }
    return socket;
}

bool CUdpSocket::OpenSocket()
{
    // Exclusive: no program may bind the port after us to read the frames
    // and survey requests, or to take the unicast ones. Shared: every tray
    // program of a computer with several sessions hears the command.
    const bool exclusive = ExclusivePort();
    int error = 0;
    UniqueSocket socket = BindSocket(exclusive ? SO_EXCLUSIVEADDRUSE : SO_REUSEADDR, error);
    // In use: a receiver that shares the port holds it, most likely a tray
    // program that has not stood by yet. Shared for now rather than deaf;
    // the refresh takes the port for this receiver alone once it is free.
    m_bSharedForNow = false;
    if (!socket && exclusive && error == WSAEADDRINUSE) {
        socket = BindSocket(SO_REUSEADDR, error);
        m_bSharedForNow = static_cast<bool>(socket);
    }
    if (!socket) {
        // Both mean another program holds the port without sharing it (the
        // first when it holds it exclusively); the system's own words for
        // them name no other program.
        const bool taken = error == WSAEADDRINUSE || error == WSAEACCES;
        CloseSocket(FormatText(taken ? kTextPortTaken : kTextPortError, static_cast<unsigned>(m_port),
                               SystemErrorText(static_cast<DWORD>(error)).c_str()));
        return false;
    }

    m_socket = std::move(socket);
    GUID recvMsgId = WSAID_WSARECVMSG;
    DWORD returned = 0;
    m_recvMsg = nullptr;
    if (::WSAIoctl(m_socket.Get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &recvMsgId, sizeof recvMsgId, &m_recvMsg,
                   sizeof m_recvMsg, &returned, nullptr, nullptr) == SOCKET_ERROR)
        m_recvMsg = nullptr;
    m_membership.Clear();
    RefreshMembership();
    m_networksRead = ::GetTickCount64();
    m_nextRefresh = ::GetTickCount64() + kRefreshMs;
    return true;
}

bool CUdpSocket::FollowPortSetting()
{
    const std::string text = m_commSettings.Read(SettingKey::MulticastRecvPort);
    if (text == m_szMulticastRecvPort) {
        m_badPortTold.reset();
        return false;
    }
    const std::optional<std::uint16_t> port = ParsePortSetting(text.c_str());
    if (!port) {
        // The old port stays open in the firewall too: only the installer's
        // switch moves the rule, and it takes ports alone.
        if (m_badPortTold != text) {
            m_badPortTold = text;
            const std::string row = FormatText(kTextBadPortKept, text.c_str(), static_cast<unsigned>(m_port));
            LogText(row);
            Audit().Record(AuditEvent::Listening, row);
        }
        return false;
    }
    m_badPortTold.reset();
    ::lstrcpynA(m_szMulticastRecvPort, text.c_str(), static_cast<int>(sizeof m_szMulticastRecvPort));
    if (*port == m_port)
        return false;
    m_port = *port;
    return true;
}

void CUdpSocket::MoveToPort()
{
    const bool wasListening = GetListenState().listening;
    m_socket.Reset();
    m_membership.Clear();
    // The same interfaces as a moment ago, only on another port.
    m_bQuietJoins = wasListening;
    OpenSocket();
    m_bQuietJoins = false;
    // From a failure the return to listening says the port already, and a
    // failure on the new port is told as it happens.
    if (wasListening && GetListenState().listening) {
        LogText(FormatText(kTextPortChanged, static_cast<unsigned>(m_port)));
        Audit().RecordListen(m_szMulticastRecvPort, kMulticastGroup, ERROR_SUCCESS);
    }
}

void CUdpSocket::CloseSocket(const std::string& reason)
{
    m_socket.Reset();
    m_membership.Clear();
    SetListening(false, reason);
}

void CUdpSocket::RefreshMembership()
{
    in_addr group{};
    ::inet_pton(AF_INET, kMulticastGroup, &group);
    const GroupMembership::Change change = m_membership.Refresh(m_socket.Get(), group.s_addr);
    m_networksRead = ::GetTickCount64();
    // Interfaces that come up later are worth a row; the ones there at the
    // start are simply where the program listens.
    const bool listening = GetListenState().listening;
    for (const std::string& address : change.joined) {
        if (m_bQuietJoins)
            break;
        Audit().Record(AuditEvent::InterfaceJoined, address);
        if (listening)
            LogText(FormatText(kTextJoinedInterface, address.c_str()));
    }
    if (m_membership.Count() > 0)
        SetListening(true);
    else
        SetListening(false, change.lastError != 0 ? SystemErrorText(static_cast<DWORD>(change.lastError))
                                                  : std::string(kTextNoInterface));
}

int CUdpSocket::Receive(char* buffer, int size, sockaddr_in& sender, bool& onArrivalNetwork)
{
    onArrivalNetwork = false;
    if (m_recvMsg != nullptr) {
        // Room for the one control message asked for, aligned as its header wants.
        union {
            WSACMSGHDR header;
            char bytes[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
        } control;
        WSABUF data{static_cast<ULONG>(size), buffer};
        WSAMSG message{};
        message.name = reinterpret_cast<sockaddr*>(&sender);
        message.namelen = sizeof sender;
        message.lpBuffers = &data;
        message.dwBufferCount = 1;
        message.Control = {sizeof control.bytes, control.bytes};
        DWORD bytes = 0;
        if (m_recvMsg(m_socket.Get(), &message, &bytes, nullptr, nullptr) != SOCKET_ERROR) {
            // Longer than the buffer: skipped like any datagram that is no frame.
            if ((message.dwFlags & MSG_TRUNC) != 0)
                return -1;
            onArrivalNetwork = OnArrivalNetwork(sender.sin_addr.s_addr, message);
            return static_cast<int>(bytes);
        }
    } else {
        int senderLength = sizeof sender;
        const int received =
            ::recvfrom(m_socket.Get(), buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received != SOCKET_ERROR)
            return received;
    }
    const int error = ::WSAGetLastError();
    // Nothing came in time; larger than the buffer (skipped like any datagram
    // that is no frame); the report of an earlier send's failure: none of
    // these harms the socket.
    if (error == WSAETIMEDOUT || error == WSAEMSGSIZE || error == WSAECONNRESET || error == WSAENETRESET)
        return -1;
    CloseSocket(SystemErrorText(static_cast<DWORD>(error)));
    ::Sleep(kRetryMs);
    return -1;
}

bool CUdpSocket::OnArrivalNetwork(ULONG source, WSAMSG& message)
{
    const IN_PKTINFO* arrival = nullptr;
    for (WSACMSGHDR* control = WSA_CMSG_FIRSTHDR(&message); control != nullptr;
         control = WSA_CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO)
            arrival = reinterpret_cast<const IN_PKTINFO*>(WSA_CMSG_DATA(control));
    }
    // Without it nothing says where the datagram came from: not on any network.
    if (arrival == nullptr)
        return false;
    const std::uint32_t index = arrival->ipi_ifindex;
    if (SourceOnArrivalNetwork(source, index, m_membership.Networks()))
        return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now - m_networksRead < kNetworksFreshMs)
        return false;
    m_membership.ReadNetworks();
    m_networksRead = now;
    return SourceOnArrivalNetwork(source, index, m_membership.Networks());
}

} // namespace tolvane
