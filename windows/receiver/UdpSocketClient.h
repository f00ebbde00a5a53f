// The receiver the program runs: its HandleFrame hands every datagram to the
// agent engine, which decides on and carries out the power-off. This class
// is the engine's ports on Windows: Config.ini, the audit trail, the log
// window, the system's power-off, and the owner window that shows the
// countdown.
#pragma once

#include "AgentEngine.h"
#include "AuditTrailSink.h"
#include "ConfigSettingsStore.h"
#include "SessionSystem.h"
#include "SurveyResponder.h"
#include "UdpSocket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

class CUdpSocketClient : public CUdpSocket, protected PromptHost, protected PowerOffSwitch, protected LogSink {
public:
    explicit CUdpSocketClient(HWND hWndLog, HWND hWndOwner = nullptr)
        : CUdpSocketClient(hWndLog, hWndOwner, AgentEngine::CancelRow::None)
    {
    }
    CUdpSocketClient(LogChannel& log, HWND hWndOwner) : CUdpSocketClient(log, hWndOwner, AgentEngine::CancelRow::None)
    {
    }

    // Checksum, command code, identity, consent; then CentralIP is stored and
    // the computer powered off at once, or the owner window is asked to run
    // the countdown prompt. 0 when the command was acted on, -1 when the
    // datagram was rejected or was a copy of a command being prompted for or
    // just cancelled.
    int HandleFrame(DWORD senderAddress, const BYTE* data, int length) override;

    // Where whoever shows the countdown reports its end.
    AgentEngine& Engine() { return m_engine; }
    // Shows the countdown for a prompt number when there is no owner window
    // to post it to; without one such a prompt fails.
    void SetPromptRunner(std::function<void(std::uint32_t number)> runner) { m_promptRunner = std::move(runner); }
    // A tray program without the service: the sessions from which it and the
    // other sessions' trays choose the one that handles a command. Before Start.
    void SetSessions(std::unique_ptr<SessionSystem> sessions) { m_sessions = std::move(sessions); }

    void LogText(const std::string& text) override { CUdpSocket::LogText(text); }

protected:
    CUdpSocketClient(HWND hWndLog, HWND hWndOwner, AgentEngine::CancelRow cancelRow);
    CUdpSocketClient(LogChannel& log, HWND hWndOwner, AgentEngine::CancelRow cancelRow);

    // The owner window or the prompt runner can always show the countdown;
    // with sessions given, only the tray they choose acts.
    void CanAsk(std::function<void(AskAnswer)> answer) override;
    // Posts WM_SHUTDOWN_PROMPT to the owner window: the prompt belongs to the
    // user-interface thread, and this thread goes back to its socket at once.
    void Ask(std::uint32_t number) override;
    // On a thread of its own: while the power-off runs the system asks every
    // window whether it may end (Wine's does so before the call returns), and
    // the windows of the prompt's thread must be free to answer.
    void RunAside(std::function<void()> work) override;
    void PowerOff(std::function<void(const PowerOffResult&)> answered) override;
    // A thread of its own waits out the deadline; the power-off ends it with the process.
    void WatchPowerOff(std::function<void()> stillOn) override;
    // How long WatchPowerOff waits.
    virtual DWORD PowerOffDeadlineMs() const;
    // Answers a room survey's request, unicast after the responder's delay.
    bool HandleSurvey(const sockaddr_in& sender, bool onArrivalNetwork, const BYTE* data, int length) override;
    // What a survey's answer says of this program.
    virtual SurveyRole Role() const { return SurveyRole::Tray; }
    virtual SurveyTray TrayState() { return SurveyTray::NotService; }

private:
    // A frame as the power-off line names it.
    struct Command {
        DWORD sender = 0;
        std::vector<BYTE> frame;
    };
    // Config.ini could not be read or written: a row and an audit line.
    void SettingsFailed(AuditEvent event, DWORD error);
    static DWORD WINAPI AsideThread(LPVOID work);
    // Runs task on a thread of its own, which then owns it; false when no thread could be made.
    static bool StartAside(std::unique_ptr<std::function<void()>>& task);
    SurveyFacts Facts();
    // Each listening address's adapter (hardware address, wake readiness) and Fast Startup.
    void FillWakeFacts(SurveyFacts& facts);

    ConfigSettingsStore m_settings{[this](DWORD error) { SettingsFailed(AuditEvent::SettingsReadFailed, error); },
                                   [this](DWORD error) { SettingsFailed(AuditEvent::SettingsWriteFailed, error); }};
    // The power-off names the sender of the frame it obeys: the one in hand
    // (an immediate power-off), else the last one acted on (a countdown
    // that ended), never CentralIP, which a settings file that cannot be
    // written leaves stale.
    std::mutex m_commandLock;
    Command m_handling;
    Command m_obeyed;
    AuditTrailSink m_audit;
    SystemSteadyClock m_clock;
    std::function<void(std::uint32_t)> m_promptRunner;
    std::unique_ptr<SessionSystem> m_sessions;
    AgentEngine m_engine;
    const ULONGLONG m_startTick = ::GetTickCount64();
    SurveyResponder m_survey{{m_settings, m_clock, [this] { return Facts(); }, nullptr, nullptr}};
    std::atomic<bool> m_hybridNoticeGiven{false}; // the log says once that the shutdown is a full one
};

} // namespace tolvane
