// The multicast receiver: one socket joined to the central-control group and
// one thread that hands every datagram to HandleFrame and then to the log.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

namespace tolvane {

class CUdpSocket {
public:
    // Reads the COMM values once; hWndLog may be null (then nothing is logged).
    explicit CUdpSocket(HWND hWndLog);
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    // senderAddress is the source IPv4 address in network byte order. The
    // checksum test only: 0 when it matches, -1 (after a log entry) otherwise.
    virtual int HandleFrame(DWORD senderAddress, const BYTE* data, int length);
    // Releases nothing: the socket and the thread live as long as the process.
    virtual ~CUdpSocket();

    // Opens the socket, joins the group and starts ReceiveThread; false when a
    // step failed (then no thread runs).
    bool Start();
    static DWORD WINAPI ReceiveThread(LPVOID receiver);

protected:
    // A text entry for the log window: the text's bytes, capped at 512, no flags.
    void LogText(const std::string& text) const;

    SOCKET m_socket = INVALID_SOCKET;
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    HWND m_hWndLog = nullptr;
    char m_szUnicastSendPort[32];
    char m_szUnicastRecvPort[64];
    char m_szMulticastRecvPort[32];
    char m_szMulticastAddress[32];
};

} // namespace tolvane
