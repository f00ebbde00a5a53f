// The receiver the service runs. It has no window and no desktop: the
// countdown is shown by the tray program of the user at the console, which it
// asks through the pipe and whose answer it waits for; without one, or when
// no answer comes, the computer powers off, as nobody was there to cancel.
#pragma once

#include "PipeServer.h"
#include "PromptExchange.h"
#include "UdpSocketClient.h"

#include <atomic>
#include <cstdint>

namespace tolvane {

class CServiceReceiver : public CUdpSocketClient {
public:
    CServiceReceiver();

    // Opens the pipe for the tray programs; false when it cannot be opened.
    bool StartPipe() { return m_pipe.Start(); }

protected:
    bool CanPrompt() const override { return m_pipe.ConsoleClient() != 0; }
    void StartPrompt() override;
    PowerOffCaller Caller() const override { return PowerOffCaller::Service; }
    // Every row goes to every connected tray's log window.
    void OnLogEntry(const QueuedLogEntry& entry) override;

private:
    void OnPipeMessage(std::uint64_t client, const PipeMessage& message);
    void OnPipeOutage(DWORD error);
    static DWORD WINAPI WaitThread(LPVOID receiver);
    void WaitForAnswer();
    // The end of the prompt: answer is the kind the tray answered with, or
    // ShowPrompt when no answer came.
    void EndPrompt(PipeKind answer);

    CPipeServer m_pipe;
    PromptExchange m_exchange;
    UniqueKernelHandle m_answered; // set when the open prompt's answer came
    std::atomic<PipeKind> m_answer{PipeKind::ShowPrompt};
    // The prompt being waited for; written before the waiting thread starts.
    std::uint64_t m_promptClient = 0;
    std::uint32_t m_promptNumber = 0;
};

} // namespace tolvane
