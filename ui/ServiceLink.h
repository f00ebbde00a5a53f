// The tray program's end of the pipe to the service. While the service runs
// it owns the socket: the tray's own receiver stands by, the service's rows
// go to the tray's log window, and the tray shows the countdown when the
// service asks. When the pipe breaks the tray's receiver listens again at
// once, and the link tries to connect again every few seconds.
#pragma once

#include "PipeMessage.h"
#include "PrivateMessages.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

namespace tolvane {

class CUdpSocket;

class CServiceLink {
public:
    // Both live as long as the process, like the link.
    CServiceLink(HWND hWndOwner, CUdpSocket* receiver) : m_hWndOwner(hWndOwner), m_pReceiver(receiver) {}
    CServiceLink(const CServiceLink&) = delete;
    CServiceLink& operator=(const CServiceLink&) = delete;

    bool Start();
    // The user's answer to the service's prompt, over the connection that
    // asked; false when that connection is gone (the service was stopped or
    // ended, or another took its place), so that nobody heard it.
    bool Answer(std::uint32_t connection, std::uint32_t prompt, PipeKind answer);

private:
    static DWORD WINAPI LinkThread(LPVOID link);
    void LinkLoop();
    bool Connect();
    void ReadUntilBroken(HANDLE pipe);
    void Handle(const PipeMessage& message);

    HWND m_hWndOwner;
    CUdpSocket* m_pReceiver;
    std::mutex m_lock; // the pipe, for writes from the window's thread
    UniqueFile m_pipe;
    std::uint32_t m_connection = 0; // counts the connections made; under m_lock
};

} // namespace tolvane
