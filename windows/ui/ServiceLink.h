// The tray program's end of the pipe to the service. While the service runs
// it owns the socket: the tray's own receiver stands by, the service's rows
// go to the tray's log window, and the tray shows the countdown when the
// service asks. When the pipe breaks the tray's receiver listens again at
// once, and the link tries to connect again every few seconds, from a timer
// of the owner window's thread: a thread of its own reads only while connected.
#pragma once

#include "PipeChannel.h"
#include "PipeMessage.h"
#include "PrivateMessages.h"
#include "UdpSocket.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tolvane {

class LogChannel;

class CServiceLink {
public:
    // The receiver stands by while the service listens; the service's rows
    // go to log. Both live as long as the process, like the link.
    CServiceLink(HWND hWndOwner, CUdpSocket* receiver, LogChannel& log)
        : m_hWndOwner(hWndOwner), m_pReceiver(receiver), m_log(log)
    {
    }
    CServiceLink(const CServiceLink&) = delete;
    CServiceLink& operator=(const CServiceLink&) = delete;

    // The owner's timer that tries to connect; the owner hands it to Poll.
    static constexpr UINT_PTR kPollTimer = 0x5E1;

    // Tries to connect now and sets the owner's timer that tries again every
    // few seconds. The owner window gets WM_RECEIVER_STATE when the link
    // connects, breaks, or hears that the service's listening changed.
    bool Start();
    // From the owner's timer: while not connected, tries to connect, and
    // once connected starts the thread that reads until the pipe breaks.
    void Poll();
    // Whether the service seems to run: its pipe is there. A guess made at
    // the start, before the link could connect.
    static bool ServiceSeemsToRun();
    // While connected, whether the service listens for this computer (not
    // listening with no reason: it has not said yet); nothing when not connected.
    std::optional<CUdpSocket::ListenState> ServiceListenState() const;
    // The user's answer to the service's prompt, over the connection that
    // asked; false when that connection is gone (the service was stopped or
    // ended, or another took its place), so that nobody heard it.
    bool Answer(std::uint32_t connection, std::uint32_t prompt, PipeKind answer);

private:
    static DWORD WINAPI ReadThread(LPVOID link);
    // Drops the connection: the receiver listens again.
    void Release();
    enum class Link { Connected, NoPipe, Busy, Impostor };
    Link Connect();
    void ReadUntilBroken(PipeChannel& pipe);
    void Handle(const PipeMessage& message);

    HWND m_hWndOwner;
    CUdpSocket* m_pReceiver;
    LogChannel& m_log;
    mutable std::mutex m_lock;              // the pipe, for writes from the window's thread, and the state
    std::unique_ptr<PipeChannel> m_pipe;    // while connected; only the reading thread drops it
    std::uint32_t m_connection = 0;         // counts the connections made; under m_lock
    std::atomic<bool> m_bReading{false};    // a thread reads the pipe; Poll leaves it be
    CUdpSocket::ListenState m_serviceState; // what the service said last; under m_lock
};

} // namespace tolvane
