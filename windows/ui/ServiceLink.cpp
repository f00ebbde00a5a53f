#include "ServiceLink.h"

#include "AuditLog.h"
#include "EntryGuard.h"
#include "LogChannel.h"
#include "LogEntry.h"
#include "LogTexts.h"
#include "PipeSecurity.h"
#include "SystemNames.h"
#include "TextFormat.h"
#include "UdpSocket.h"

namespace tolvane {

namespace {

// How soon a tray finds a service that started after it, or came back.
constexpr DWORD kReconnectMs = 2000;
constexpr DWORD kWriteTimeoutMs = 1000;

} // namespace

bool CServiceLink::ServiceSeemsToRun()
{
    return ::WaitNamedPipeA(kPipeName, 0) || ::GetLastError() == ERROR_SEM_TIMEOUT;
}

bool CServiceLink::Start()
{
    Poll();
    return ::SetTimer(m_hWndOwner, kPollTimer, kReconnectMs, nullptr) != 0;
}

void CServiceLink::Poll()
{
    if (m_bReading)
        return;
    const Link link = Connect();
    // The service is there, all its instances taken for a moment (by a
    // program connecting again and again): stand as we are, try at the next tick.
    if (link == Link::Busy)
        return;
    if (link != Link::Connected) {
        // Standing by on a guess that proved wrong: listen ourselves.
        m_pReceiver->SetStandBy(false);
        // A pipe of that name that another program serves means no service
        // writes the audit file: the start left it off only on a guess.
        if (link == Link::Impostor)
            Audit().SetFileWriting(true);
        return;
    }
    m_pReceiver->SetStandBy(true);
    Audit().SetFileWriting(false); // the service writes it
    ::PostMessageA(m_hWndOwner, WM_RECEIVER_STATE, 0, 0);
    m_bReading = true;
    const UniqueKernelHandle thread(::CreateThread(nullptr, 0, ReadThread, this, 0, nullptr));
    if (!thread)
        Release(); // nobody would hear the service: let it go, and listen ourselves
}

DWORD WINAPI CServiceLink::ReadThread(LPVOID link)
{
    auto* self = static_cast<CServiceLink*>(link);
    // An exception ends the connection, never the way back to listening.
    GuardedCall([self] { self->ReadUntilBroken(*self->m_pipe); });
    GuardedCall([self] { self->Release(); });
    return 0;
}

void CServiceLink::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pipe.reset();
        m_serviceState = {};
    }
    // No service any more: listen ourselves, before anything else.
    m_pReceiver->SetStandBy(false);
    Audit().SetFileWriting(true);
    ::PostMessageA(m_hWndOwner, WM_RECEIVER_STATE, 0, 0);
    m_bReading = false; // the timer's next tick tries again
}

namespace {

// Whether the process at the other end of the pipe is the running service
// Tolvane: a program that took the pipe's name first could otherwise show
// prompts and rows of its own in this session.
bool ServedByTheService(HANDLE pipe)
{
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &server))
        return false;
    const UniqueServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return false;
    const UniqueServiceHandle service(::OpenServiceA(manager.Get(), kServiceName, SERVICE_QUERY_STATUS));
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    return service &&
           ::QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed) &&
           status.dwProcessId != 0 && status.dwProcessId == server;
}

} // namespace

CServiceLink::Link CServiceLink::Connect()
{
    // Identification only: whoever serves the pipe may learn who we are, but
    // never act as us.
    UniqueFile pipe(::CreateFileA(kPipeName, kPipeClientAccess, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe)
        return ::GetLastError() == ERROR_PIPE_BUSY ? Link::Busy : Link::NoPipe;
    if (!ServedByTheService(pipe.Get()))
        return Link::Impostor;
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr))
        return Link::NoPipe;
    auto channel = std::make_unique<PipeChannel>(std::move(pipe), kPipeMessageMax);
    if (!channel->Valid())
        return Link::NoPipe;
    std::lock_guard<std::mutex> lock(m_lock);
    m_pipe = std::move(channel);
    ++m_connection;
    return Link::Connected;
}

void CServiceLink::ReadUntilBroken(PipeChannel& pipe)
{
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const PipeChannel::Received received = pipe.Read(bytes);
        if (received == PipeChannel::Received::Broken)
            return;
        PipeMessage message;
        const PipeFault fault = received == PipeChannel::Received::TooLong
                                    ? PipeFault::TooLong
                                    : DecodePipeMessage(bytes.data(), bytes.size(), PipeReader::Tray, message);
        if (fault != PipeFault::None)
            m_log.Text(FormatText(kTextPipeMessageDropped, PipeFaultName(fault)));
        else
            Handle(message);
    }
}

void CServiceLink::Handle(const PipeMessage& message)
{
    switch (message.kind) {
    case PipeKind::ShowPrompt: {
        std::uint32_t connection = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            connection = m_connection;
        }
        ::PostMessageA(m_hWndOwner, WM_SERVICE_PROMPT, message.prompt, static_cast<LPARAM>(connection));
        return;
    }
    case PipeKind::LogText:
        m_log.Entry({message.payload, PackLogParam(static_cast<std::uint32_t>(message.payload.size()), 0)});
        return;
    case PipeKind::Listening:
    case PipeKind::NotListening: {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_serviceState = {message.kind == PipeKind::Listening, message.payload};
        }
        ::PostMessageA(m_hWndOwner, WM_RECEIVER_STATE, 0, 0);
        return;
    }
    case PipeKind::LogFrame:
        m_log.Entry({message.payload,
                     PackLogParam(static_cast<std::uint32_t>(message.payload.size()), LOG_FRAME | LOG_RECEIVED)});
        return;
    default:
        return; // the reader lets no other kind through
    }
}

std::optional<CUdpSocket::ListenState> CServiceLink::ServiceListenState() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pipe)
        return std::nullopt;
    return m_serviceState;
}

bool CServiceLink::Answer(std::uint32_t connection, std::uint32_t prompt, PipeKind answer)
{
    const std::vector<std::uint8_t> bytes = EncodePipeMessage({answer, prompt, {}});
    std::lock_guard<std::mutex> lock(m_lock);
    // A service that came back numbers its prompts afresh: an answer meant
    // for the one that went could pass for an answer to it.
    if (!m_pipe || connection != m_connection)
        return false;
    return m_pipe->Write(bytes, kWriteTimeoutMs);
}

} // namespace tolvane
