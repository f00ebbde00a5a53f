// The receiver the service runs. It has no window and no desktop: the
// countdown is shown by the tray program of the user at the console, which it
// asks through the pipe and whose answer it waits for; without one, or when
// no answer comes, the computer powers off, as nobody was there to cancel.
// What an answer leads to is the engine's business; this class only carries
// the question and the answer.
#pragma once

#include "PipeLogChannel.h"
#include "PipeServer.h"
#include "PromptExchange.h"
#include "UdpSocketClient.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tolvane {

class CServiceReceiver : public CUdpSocketClient {
public:
    // sessionQuery: how the pipe asks a tray's session (a test's stand-in).
    explicit CServiceReceiver(CPipeServer::SessionQuery sessionQuery = ::ProcessIdToSessionId);

    // Opens the pipe for the tray programs; false when it cannot be opened.
    bool StartPipe(const char* name = kPipeName) { return m_pipe.Start(name); }

protected:
    // A tray at the console; where the system could not say, a row, the
    // audit trail and the Event Log say so. Windows answers at once: the
    // pipe's clients and their sessions are local.
    void CanAsk(std::function<void(AskAnswer)> answer) override;
    // Asks the console's tray over the pipe; a thread waits for its answer.
    void Ask(std::uint32_t number) override;
    // No window here waits on this thread.
    void RunAside(std::function<void()> work) override { work(); }
    SurveyRole Role() const override { return SurveyRole::Service; }
    // The one receiver of this computer: no program may bind the port after
    // it, to read the frames or take the unicast ones. The trays stand by,
    // their sockets closed, while it runs.
    bool ExclusivePort() const override { return true; }
    // A tray at the console is who would show the countdown.
    SurveyTray TrayState() override { return m_pipe.ConsoleClient() != 0 ? SurveyTray::Present : SurveyTray::Absent; }
    // Every tray connected hears it, so that it can tell its user.
    void OnListenStateChanged() override;

private:
    void OnPipeMessage(std::uint64_t client, const PipeMessage& message);
    void OnPipeOutage(DWORD error);
    // The listening state as it stands now, to one client or (0) to every tray.
    void SendListenState(std::uint64_t client);
    static DWORD WINAPI WaitThread(LPVOID receiver);
    void WaitForAnswer();
    // Tells the engine how the prompt ended.
    void EndPrompt(PromptOutcome outcome);

    CPipeServer m_pipe;
    // Every row goes to every connected tray's log window. Made after the
    // pipe it writes to; the receiver only keeps its address until then.
    CPipeLogChannel m_log{m_pipe};
    PromptExchange m_exchange;
    UniqueKernelHandle m_answered; // set when the open prompt's answer came
    std::atomic<PromptOutcome> m_answer{PromptOutcome::NoAnswer};
    // The prompt being waited for; written before the waiting thread starts.
    std::uint64_t m_promptClient = 0;
    std::uint32_t m_prompt = 0; // the engine's number, on the pipe too
    // Held while the state is read and queued, so that the last message a
    // tray gets is the state as it stands.
    std::mutex m_listenStateLock;
};

} // namespace tolvane
