#include "UdpSocket.h"

#include "AuditLog.h"
#include "Config.h"
#include "FrameCheck.h"
#include "LogEntry.h"
#include "ProfileInt.h"
#include "UniqueHandle.h"

#include <ws2tcpip.h> // IP_ADD_MEMBERSHIP is 12 here, 5 in the old winsock.h

namespace tolvane {

namespace {

constexpr char kMulticastGroup[] = "231.10.5.84";
constexpr DWORD kReceivePauseMs = 10;
constexpr int kReceiveBufferSize = 1024;

// A value of section COMM, cut to fit its field: the settings may hold longer text.
template <std::size_t N> void ReadCommValue(const char* key, char (&field)[N])
{
    char value[CONFIG_VALUE_SIZE] = "";
    GetConfigString(key, value, SECTION_COMM);
    ::lstrcpynA(field, value, static_cast<int>(N));
}

} // namespace

CUdpSocket::CUdpSocket(HWND hWndLog) : m_hWndLog(hWndLog)
{
    ReadCommValue("UnicastSendPort", m_szUnicastSendPort);
    ReadCommValue("UnicastRecvPort", m_szUnicastRecvPort);
    ReadCommValue("MulticastRecvPort", m_szMulticastRecvPort);
    ReadCommValue("MulticastAddress", m_szMulticastAddress);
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

void CUdpSocket::LogText(const std::string& text) const
{
    if (m_hWndLog == nullptr)
        return;
    const auto length = CapLogLength(static_cast<std::uint32_t>(text.size()));
    ::SendMessageA(m_hWndLog, WM_LOG_ENTRY, reinterpret_cast<WPARAM>(text.c_str()), PackLogParam(length, 0));
}

bool CUdpSocket::Start()
{
    WSADATA wsaData;
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &wsaData); error != 0) {
        Audit().RecordListen(m_szMulticastRecvPort, kMulticastGroup, static_cast<DWORD>(error));
        return false;
    }
    if (LOBYTE(wsaData.wVersion) != 2 || HIBYTE(wsaData.wVersion) != 2) {
        Audit().RecordListen(m_szMulticastRecvPort, kMulticastGroup, WSAVERNOTSUPPORTED);
        ::WSACleanup();
        return false;
    }

    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = ::inet_addr(kMulticastGroup);
    membership.imr_interface.s_addr = ::htonl(INADDR_ANY);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::htonl(INADDR_ANY);
    local.sin_port = ::htons(static_cast<u_short>(ParseProfileInt(m_szMulticastRecvPort)));

    // Owned here so that every failure below closes it; handed over on success.
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, 0));
    m_socket = socket.Get();
    const BOOL reuse = TRUE;
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse) ==
            SOCKET_ERROR ||
        ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR ||
        ::setsockopt(socket.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&membership),
                     sizeof membership) == SOCKET_ERROR) {
        Audit().RecordListen(m_szMulticastRecvPort, kMulticastGroup, static_cast<DWORD>(::WSAGetLastError()));
        m_socket = INVALID_SOCKET; // closed by its owner; never leave a stale number behind
        return false;
    }

    // The socket and the thread live until the process ends.
    m_socket = socket.Release();
    Audit().RecordListen(m_szMulticastRecvPort, kMulticastGroup, ERROR_SUCCESS);
    m_hThread = ::CreateThread(nullptr, 0, ReceiveThread, this, 0, &m_dwThreadId);
    return true;
}

DWORD WINAPI CUdpSocket::ReceiveThread(LPVOID receiver)
{
    auto* self = static_cast<CUdpSocket*>(receiver);
    // Reused for every datagram: the log window copies what it needs before
    // the synchronous send returns.
    char buffer[kReceiveBufferSize];
    for (;;) {
        ::Sleep(kReceivePauseMs);
        sockaddr_in sender{};
        int senderLength = sizeof sender;
        // A datagram larger than the buffer is reported as an error and skipped.
        const int received =
            ::recvfrom(self->m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received <= 0)
            continue;
        self->HandleFrame(sender.sin_addr.s_addr, reinterpret_cast<const BYTE*>(buffer), received);
        if (self->m_hWndLog != nullptr)
            ::SendMessageA(self->m_hWndLog, WM_LOG_ENTRY, reinterpret_cast<WPARAM>(buffer),
                           PackLogParam(CapLogLength(static_cast<std::uint32_t>(received)), LOG_FRAME | LOG_RECEIVED));
    }
}

} // namespace tolvane
