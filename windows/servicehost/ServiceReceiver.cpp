#include "ServiceReceiver.h"

#include "AuditLog.h"
#include "LogTexts.h"
#include "EntryGuard.h"
#include "ResourceText.h"
#include "SystemError.h"
#include "TextFormat.h"
#include "resource.h"

namespace tolvane {

namespace {

// The margin covers a tray that is slow to show the countdown and to answer.
// Past that nobody is there to cancel.
constexpr ULONGLONG kAnswerMarginMs = 10 * 1000;
constexpr ULONGLONG kAnswerTimeoutMs = kCountdownSeconds * 1000ULL + kAnswerMarginMs;
// How often the wait looks whether the tray is still connected.
constexpr DWORD kConnectionPollMs = 250;

} // namespace

CServiceReceiver::CServiceReceiver(CPipeServer::SessionQuery sessionQuery)
    : CUdpSocketClient(m_log, nullptr, AgentEngine::CancelRow::Written),
      m_pipe([this](std::uint64_t client, const PipeMessage& message) { OnPipeMessage(client, message); },
             [this](const std::string& why) { LogText(why); },
             [this](std::uint64_t client) {
                 SendListenState(client);
                 m_pipe.Send(client, {PipeKind::LogText, 0, kTextServiceConnected});
             },
             [this](DWORD error) { OnPipeOutage(error); }, sessionQuery),
      m_answered(::CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
}

void CServiceReceiver::CanAsk(std::function<void(AskAnswer)> answer)
{
    std::string failure;
    if (m_pipe.ConsoleClient(&failure) != 0) {
        answer({Asker::Here});
        return;
    }
    // A tray may be there, only the system could not say: not "nobody logged
    // on". Each failure decides a command, so each is told, on the trail too.
    if (!failure.empty()) {
        const std::string text = FormatResource(IDS_AUDIT_SESSION_QUERY_FAILED, {failure});
        Audit().Record(AuditEvent::SessionQueryFailed, text);
        LogText(text);
    }
    answer({Asker::Nobody});
}

void CServiceReceiver::OnListenStateChanged()
{
    SendListenState(0);
}

void CServiceReceiver::SendListenState(std::uint64_t client)
{
    std::lock_guard<std::mutex> lock(m_listenStateLock);
    const ListenState state = GetListenState();
    if (!state.listening && state.reason.empty())
        return; // not tried yet: the first try tells
    const PipeMessage message{state.listening ? PipeKind::Listening : PipeKind::NotListening, 0,
                              state.listening ? std::string() : state.reason};
    if (client == 0)
        m_pipe.Broadcast(message);
    else
        m_pipe.Send(client, message);
}

void CServiceReceiver::Ask(std::uint32_t number)
{
    m_prompt = number;
    m_promptClient = m_pipe.ConsoleClient();
    m_exchange.Open(number, m_promptClient);
    ::ResetEvent(m_answered.Get());
    if (m_promptClient == 0 || !m_answered || !m_pipe.Send(m_promptClient, {PipeKind::ShowPrompt, number, {}})) {
        m_exchange.Abandon(number);
        EndPrompt(PromptOutcome::NoAnswer);
        return;
    }
    // The receiver thread goes back to its socket while the user decides.
    const UniqueKernelHandle waiter(::CreateThread(nullptr, 0, WaitThread, this, 0, nullptr));
    if (!waiter)
        WaitForAnswer();
}

DWORD WINAPI CServiceReceiver::WaitThread(LPVOID receiver)
{
    auto* self = static_cast<CServiceReceiver*>(receiver);
    // Still a power-off: the gate must not stay shut for good.
    GuardedCall([self] { self->WaitForAnswer(); }, [self](const char*) { self->EndPrompt(PromptOutcome::NoAnswer); });
    return 0;
}

void CServiceReceiver::WaitForAnswer()
{
    const ULONGLONG deadline = ::GetTickCount64() + kAnswerTimeoutMs;
    for (;;) {
        if (::WaitForSingleObject(m_answered.Get(), kConnectionPollMs) == WAIT_OBJECT_0)
            return EndPrompt(m_answer);
        if (!m_pipe.Connected(m_promptClient) || ::GetTickCount64() >= deadline)
            break;
    }
    // An answer may have come in the meantime; then it counts.
    if (!m_exchange.Abandon(m_prompt)) {
        ::WaitForSingleObject(m_answered.Get(), INFINITE);
        return EndPrompt(m_answer);
    }
    EndPrompt(PromptOutcome::NoAnswer);
}

void CServiceReceiver::EndPrompt(PromptOutcome outcome)
{
    Engine().PromptEnded(m_prompt, outcome);
}

void CServiceReceiver::OnPipeOutage(DWORD error)
{
    // Meanwhile every command powers off without a countdown, as with nobody
    // logged on; the trail says why.
    if (error != ERROR_SUCCESS) {
        LogText(FormatText(kTextPipeTaken, kPipeName, SystemErrorText(error).c_str()));
        Audit().RecordError(AuditEvent::PipeTaken, error, kPipeName);
    } else {
        LogText(FormatText(kTextPipeRegained, kPipeName));
        Audit().Record(AuditEvent::PipeRegained, kPipeName);
    }
}

void CServiceReceiver::OnPipeMessage(std::uint64_t client, const PipeMessage& message)
{
    // Only answers reach here; the reader refused every other kind. One
    // through a connection whose tray ended is not the tray's.
    const PromptExchange::Verdict verdict =
        m_pipe.Connected(client) ? m_exchange.Answer(client, message.prompt) : PromptExchange::Verdict::WrongClient;
    if (verdict != PromptExchange::Verdict::Accepted) {
        LogText(FormatText(kTextAnswerDropped, PromptExchange::VerdictName(verdict)));
        return;
    }
    m_answer = PromptExchange::OutcomeOf(message.kind);
    ::SetEvent(m_answered.Get());
}

} // namespace tolvane
