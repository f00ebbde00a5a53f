/*
 * Connects AgentEngine to Windows: HandleFrame feeds it datagrams, and the object hands itself
 * over in AgentPorts to serve prompts, work set aside and the power-off. Failures are reported
 * with the system's error text.
 */
#include "UdpSocketClient.h"

#include "EntryGuard.h"
#include "SystemError.h"
#include "UniqueHandle.h"

#include <memory>
#include <utility>

namespace tolvane {

CUdpSocketClient::CUdpSocketClient(HWND hWndLog, HWND hWndOwner, AgentEngine::CancelRow cancelRow)
    : CUdpSocket(hWndLog, hWndOwner), m_engine(AgentPorts{m_settings, *this, *this, m_audit, *this, m_clock}, cancelRow)
{
}

CUdpSocketClient::CUdpSocketClient(LogChannel& log, HWND hWndOwner, AgentEngine::CancelRow cancelRow)
    : CUdpSocket(log, hWndOwner), m_engine(AgentPorts{m_settings, *this, *this, m_audit, *this, m_clock}, cancelRow)
{
}

int CUdpSocketClient::HandleFrame(DWORD senderAddress, const BYTE* data, int length)
{
    // A negative length becomes 0; cast directly, it would turn into a huge size.
    return m_engine.HandleFrame(senderAddress, data, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void CUdpSocketClient::Ask(std::uint32_t number)
{
    if (m_hWndOwner != nullptr && ::PostMessageA(m_hWndOwner, WM_SHUTDOWN_PROMPT, number, 0))
        return;
    // Read before any other call can overwrite the error of the failed post.
    const DWORD error = m_hWndOwner != nullptr ? ::GetLastError() : ERROR_INVALID_WINDOW_HANDLE;
    if (m_promptRunner)
        m_promptRunner(number); // no window to hand it to: whoever runs it, here
    else
        m_engine.PromptFailed(number, SystemErrorText(error));
}

void CUdpSocketClient::RunAside(std::function<void()> work)
{
    auto task = std::make_unique<std::function<void()>>(std::move(work));
    const UniqueKernelHandle worker(::CreateThread(nullptr, 0, AsideThread, task.get(), 0, nullptr));
    // Released only once the thread exists. If creation failed, the work runs on the calling
    // thread and task frees it. Closing the worker handle does not end the thread.
    if (worker)
        task.release(); // the thread owns it now
    else
        (*task)();
}

DWORD WINAPI CUdpSocketClient::AsideThread(LPVOID work)
{
    const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(work));
    // It must not end the process; the power-off has its own audit lines.
    GuardedCall([&task] { (*task)(); });
    return 0;
}

PowerOffResult CUdpSocketClient::PowerOff()
{
    const DWORD error = ShutdownComputer(Caller());
    if (error == 0)
        return {};
    return {error, SystemErrorText(error)};
}

} // namespace tolvane
