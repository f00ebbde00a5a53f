// The receiver the program runs: its HandleFrame decides on and carries out
// the power-off.
#pragma once

#include "DlgShutDown.h"
#include "PromptGate.h"
#include "ShutdownComputer.h"
#include "UdpSocket.h"

#include <vector>

namespace tolvane {

class CUdpSocketClient : public CUdpSocket {
public:
    explicit CUdpSocketClient(HWND hWndLog, HWND hWndOwner = nullptr) : CUdpSocket(hWndLog, hWndOwner) {}
    CUdpSocketClient(LogChannel& log, HWND hWndOwner) : CUdpSocket(log, hWndOwner) {}

    // Checksum, command code, identity, consent; then CentralIP is stored and
    // the computer powered off at once, or the owner window is asked to run
    // the countdown prompt. 0 when the command was acted on, -1 when the
    // datagram was rejected or was a copy of a command being prompted for or
    // just cancelled.
    int HandleFrame(DWORD senderAddress, const BYTE* data, int length) override;

    // The countdown prompt, modal, on the calling thread, for a receiver
    // without an owner window; powers off when it ends with OK.
    void RunPrompt();
    // Ends an open prompt of RunPrompt with Cancel; from the thread that runs it.
    void CancelPrompt();
    // The end of the countdown for the command HandleFrame asked for, told
    // by whoever shows it (the owner window for WM_SHUTDOWN_PROMPT): the
    // audit line, and the power-off unless it was cancelled.
    void PromptDecided(CDlgShutDown::Outcome outcome);
    // The countdown for that command could not be shown.
    void PromptFailed(DWORD error);
    // The end of a countdown the service asked for, when the service is no
    // longer there to hear it: this program carries it out as its own. The
    // pipe does not say which command it was for, so its line has no sender
    // and no identity.
    void CarryOutServicePrompt(CDlgShutDown::Outcome outcome);

protected:
    // Whether someone can be shown the countdown; when nobody can, a command
    // that asks for one powers off at once, since nobody could cancel it.
    virtual bool CanPrompt() const { return true; }
    // Shows the countdown for the command just accepted: the owner window runs
    // it, or this thread when there is none. Whoever shows it reports its end
    // to m_promptGate.
    virtual void StartPrompt();
    // How this program asks the system to power off.
    virtual PowerOffCaller Caller() const { return PowerOffCaller::Desktop; }

    // Logs a refusal with the system's reason.
    void PowerOff();
    // PowerOff on a thread of its own: while the call runs the system asks
    // every window whether it may end (Wine's does so before the call
    // returns), and the windows of the calling thread must be free to answer.
    void PowerOffAside();
    static DWORD WINAPI PowerOffThread(LPVOID receiver);

    PromptGate m_promptGate;
    // The command the open prompt is for, for its line in the audit trail.
    DWORD m_promptSender = 0;
    std::vector<BYTE> m_promptFrame;

private:
    CDlgShutDown* m_pPrompt = nullptr; // while RunPrompt shows it
};

} // namespace tolvane
