// The multicast receiver: one socket joined to the central-control group on
// every interface, and one thread that hands every datagram to HandleFrame and
// then to the log. The thread never waits for the user interface: log entries
// go to a log channel that never waits, and the countdown prompt runs on the
// owner window's thread.
#pragma once

#include "ConfigSettingsStore.h"
#include "GroupMembership.h"
#include "LogChannel.h"
#include "PrivateMessages.h"
#include "UniqueHandle.h"

#include <winsock2.h>
#include <windows.h>
#include <mswsock.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class CUdpSocket {
public:
    // Reads the COMM values; the port again at every look at the interfaces,
    // and the socket moves to a new one. hWndLog may be null (then nothing is
    // logged), and so may hWndOwner (then the prompt runs on the thread that
    // handles the frame, and nobody hears of the listening state).
    explicit CUdpSocket(HWND hWndLog, HWND hWndOwner = nullptr);
    // The rows go to log, which lives as long as the receiver.
    CUdpSocket(LogChannel& log, HWND hWndOwner);
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    // senderAddress is the source IPv4 address in network byte order. The
    // checksum test only: 0 when it matches, -1 (after a log entry) otherwise.
    virtual int HandleFrame(DWORD senderAddress, const BYTE* data, int length);
    // Releases nothing: the socket and the thread live as long as the process.
    virtual ~CUdpSocket();

    // Starts ReceiveThread, which opens the socket again and again until it
    // can, keeps joining the group on interfaces that come up, and follows
    // MulticastRecvPort as Config.ini holds it. True when it listens now.
    // False with no thread at all when the socket library cannot start or
    // MulticastRecvPort is not a port: no other port is tried.
    bool Start();
    static DWORD WINAPI ReceiveThread(LPVOID receiver);

    struct ListenState {
        bool listening = false;
        std::string reason; // why not, in the log's words; empty before the first try
    };
    ListenState GetListenState() const;

    // Where this receiver's rows go.
    LogChannel& Log() const { return *m_pLog; }
    // A text row, capped at 512 bytes; from any thread, never waits.
    void LogText(const std::string& text) { m_pLog->Text(text); }

    // While standing by the receiver closes its socket and leaves the group:
    // another program (the service) listens for this computer. The change
    // takes effect within a second.
    void SetStandBy(bool standBy) { m_bStandBy = standBy; }

protected:
    SOCKET Socket() const { return m_socket.Get(); }
    // The receiver started or stopped listening, or stopped for another
    // reason; GetListenState tells how things stand now. Tells the owner window.
    virtual void OnListenStateChanged();
    // Takes a datagram before the frame checks: true when it was a room
    // survey's request and is dealt with. onArrivalNetwork: the sender is on
    // a network of the interface the datagram came in on. Called on the
    // receive thread.
    virtual bool HandleSurvey(const sockaddr_in&, bool /*onArrivalNetwork*/, const BYTE*, int) { return false; }
    // Whether the port is bound for this receiver alone (SO_EXCLUSIVEADDRUSE)
    // or shared with other receivers of this computer (SO_REUSEADDR).
    virtual bool ExclusivePort() const { return false; }
    // The addresses of the interfaces the group is joined on; receive thread only.
    std::vector<std::uint32_t> ListeningAddresses() const { return m_membership.Addresses(); }

    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    HWND m_hWndOwner = nullptr;
    char m_szUnicastSendPort[32];
    char m_szUnicastRecvPort[64];
    char m_szMulticastRecvPort[32];
    char m_szMulticastAddress[32];

private:
    void ReadCommValues();
    // Reads MulticastRecvPort again: true when it names another port, which
    // is then the one to open. A value that is no port leaves the port as it
    // is, said once per value.
    bool FollowPortSetting();
    // Opens the socket on the port just read; says so when it listens there.
    void MoveToPort();
    void ReceiveLoop();
    void ReceiveNext(char* buffer, int size);
    bool OpenSocket();
    // A socket bound to the port with the sharing option given, or none and error.
    UniqueSocket BindSocket(int sharing, int& error) const;
    void CloseSocket(const std::string& reason);
    void RefreshMembership();
    // One datagram, waiting a second at most; its length, or -1 when none
    // came. onArrivalNetwork as HandleSurvey takes it.
    int Receive(char* buffer, int size, sockaddr_in& sender, bool& onArrivalNetwork);
    bool OnArrivalNetwork(ULONG source, WSAMSG& message);
    void SetListening(bool listening, const std::string& reason = {});

    UniqueSocket m_socket;
    // The socket's WSARecvMsg, which tells the interface each datagram came
    // in on; null when the system lends none (then recvfrom, and no survey
    // request counts as from the network).
    LPFN_WSARECVMSG m_recvMsg = nullptr;
    ULONGLONG m_networksRead = 0; // when the interfaces' networks were last listed
    GroupMembership m_membership;
    std::uint16_t m_port = 0;
    ULONGLONG m_nextRefresh = 0;
    ULONGLONG m_nextAuditCheck = 0;           // when the audit's held-back lines are due a look
    bool m_bSharedForNow = false;             // exclusive wanted, shared while a sharing receiver held the port
    bool m_bQuietJoins = false;               // the joins of a socket opened again are no news
    bool m_bRetryRecorded = false;            // the audit trail has the retries of this failure
    std::optional<std::string> m_badPortTold; // a value that is no port, said already
    // Config.ini as the receive thread reads it (the engine keeps its own copy).
    ConfigSettingsStore m_commSettings;
    std::atomic<bool> m_bStandBy{false};
    std::unique_ptr<LogChannel> m_ownLog; // made for a log window given by its handle
    LogChannel* m_pLog;

    mutable std::mutex m_stateLock;
    ListenState m_state;
};

} // namespace tolvane
