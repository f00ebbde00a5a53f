#include "PipeServer.h"

#include "EntryGuard.h"
#include "ExePath.h"
#include "LogTexts.h"
#include "ResourceText.h"
#include "SystemError.h"
#include "TextFormat.h"
#include "resource.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace tolvane {

namespace {

constexpr DWORD kPipeBufferBytes = 4096;
// A tray's answer and our rows are tiny: a write that is not done by then
// means the tray does not read. Only the client's writer waits that long.
constexpr DWORD kWriteTimeoutMs = 1000;
constexpr DWORD kRetryMs = 1000;
// A tray gets at most one queue's worth of messages per pause: under a flood
// it shows what it can, and its reading leaves the receiver its share of the
// machine.
constexpr DWORD kBatchPauseMs = 100;

// Waits for a client of the instance; false when none came to stay.
bool WaitForClient(HANDLE pipe)
{
    const UniqueKernelHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.Get();
    DWORD bytes = 0;
    if (::ConnectNamedPipe(pipe, &overlapped))
        return ::GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != FALSE;
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED)
        return true;
    return error == ERROR_IO_PENDING && ::GetOverlappedResult(pipe, &overlapped, &bytes, TRUE) != FALSE;
}

// Whether process runs the same exe as this process.
bool RunsThisExe(HANDLE process)
{
    const std::string own = ExePath();
    if (own.empty())
        return false;
    char theirs[MAX_PATH];
    DWORD theirLength = sizeof theirs;
    if (!::QueryFullProcessImageNameA(process, 0, theirs, &theirLength))
        return false;
    return ::lstrcmpiA(own.c_str(), theirs) == 0;
}

// Whether the process has not ended.
bool StillRuns(HANDLE process)
{
    return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

} // namespace

CPipeServer::CPipeServer(MessageHandler onMessage, DropHandler onDrop, ConnectHandler onConnect, OutageHandler onOutage,
                         SessionQuery sessionQuery, PipeCreator createPipe)
    : m_onMessage(std::move(onMessage)), m_onDrop(std::move(onDrop)), m_onConnect(std::move(onConnect)),
      m_onOutage(std::move(onOutage)), m_sessionQuery(sessionQuery), m_createPipe(createPipe)
{
}

bool CPipeServer::Start(const char* name)
{
    // Without our descriptor the pipe would get the default one, which lets
    // more in than we want: then no pipe at all.
    if (m_security.Attributes() == nullptr)
        return false;
    m_name = name;
    const UniqueKernelHandle thread(::CreateThread(nullptr, 0, ListenThread, this, 0, nullptr));
    return thread.Valid();
}

DWORD WINAPI CPipeServer::ListenThread(LPVOID server)
{
    GuardedCall([server] { static_cast<CPipeServer*>(server)->ListenLoop(); });
    return 0;
}

void CPipeServer::ListenLoop()
{
    for (;;) {
        bool accepted = false;
        GuardedCall([&] { accepted = AcceptOne(); });
        if (!accepted)
            ::Sleep(kRetryMs);
    }
}

bool CPipeServer::AcceptOne()
{
    // While we hold no instance the name is free for any program to take
    // (the waiting one closes with a client not kept): the instance made
    // then must be the first, or a program that made the pipe meanwhile
    // could pose as the service to every tray.
    const bool first = m_instances == 0;
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    UniqueFile pipe(m_createPipe(
        m_name.c_str(), openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, m_security.Attributes()));
    if (first)
        ReportFirstInstance(pipe ? ERROR_SUCCESS : ::GetLastError());
    if (!pipe)
        return false;
    if (!WaitForClient(pipe.Get()))
        return true; // the instance is gone with its client; the next one waits

    // A client not kept is let go here: its instance closes with it.
    auto client = std::make_shared<Client>(std::move(pipe), m_instances);
    if (!TakeIdentity(*client))
        return true;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Each client costs two threads: over the bound it goes at once.
        if (!m_limiter.Admit(client->owner))
            return true;
        client->id = m_nextId++;
        m_clients.push_back(client);
    }
    auto* context = new std::pair<CPipeServer*, std::shared_ptr<Client>>(this, client);
    const UniqueKernelHandle thread(::CreateThread(nullptr, 0, ClientThread, context, 0, nullptr));
    if (!thread) {
        delete context;
        Forget(client);
    }
    return true;
}

bool CPipeServer::TakeIdentity(Client& client)
{
    // Taken before the process is looked at: one that started later is
    // another process under the ID of the one that connected and ended.
    FILETIME connected{};
    ::GetSystemTimeAsFileTime(&connected);
    ULONG processId = 0;
    if (!::GetNamedPipeClientProcessId(client.pipe.Handle(), &processId))
        return false;
    client.process.Reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!client.process || !::GetProcessTimes(client.process.Get(), &created, &exited, &kernel, &user) ||
        ::CompareFileTime(&created, &connected) > 0)
        return false;
    // The session the connection came from, as the pipe keeps it; where the
    // system cannot say, the process's, now that the ID is held.
    ULONG session = 0;
    DWORD processSession = 0;
    if (::GetNamedPipeClientSessionId(client.pipe.Handle(), &session))
        client.session = session;
    else if (::ProcessIdToSessionId(processId, &processSession))
        client.session = processSession;
    else
        return false;
    client.processId = processId;
    client.ourProgram = RunsThisExe(client.process.Get()) && StillRuns(client.process.Get());
    // Another program's connections never take a tray's room.
    client.owner = (std::uint64_t{client.session} << 1) | (client.ourProgram ? 1 : 0);
    return true;
}

void CPipeServer::Forget(const std::shared_ptr<Client>& client)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = std::find(m_clients.begin(), m_clients.end(), client);
    if (found == m_clients.end())
        return;
    m_clients.erase(found);
    m_limiter.Release(client->owner);
}

void CPipeServer::ReportFirstInstance(DWORD error)
{
    // While another program holds the name no tray can reach us, and every
    // command finds nobody to ask: that must not pass unseen. Said once per
    // outage, not at every retry.
    const bool taken = error != ERROR_SUCCESS;
    if (taken == m_bNameTaken)
        return;
    m_bNameTaken = taken;
    m_onOutage(error);
}

DWORD WINAPI CPipeServer::ClientThread(LPVOID context)
{
    std::unique_ptr<std::pair<CPipeServer*, std::shared_ptr<Client>>> owned(
        static_cast<std::pair<CPipeServer*, std::shared_ptr<Client>>*>(context));
    CPipeServer* server = owned->first;
    const std::shared_ptr<Client> client = owned->second;
    GuardedCall([&] { server->Serve(client); });
    server->Forget(client);
    return 0;
}

void CPipeServer::Serve(const std::shared_ptr<Client>& client)
{
    auto* context = new std::pair<CPipeServer*, std::shared_ptr<Client>>(this, client);
    const UniqueKernelHandle writer(client->pipe.Valid() && client->queued && client->stop
                                        ? ::CreateThread(nullptr, 0, WriterThread, context, 0, nullptr)
                                        : nullptr);
    if (!writer) {
        delete context;
        LetGo(*client);
        return;
    }
    // However the reading ends, the writer ends before the client is forgotten.
    struct WriterJoin {
        Client& client;
        HANDLE thread;
        ~WriterJoin()
        {
            LetGo(client);
            ::WaitForSingleObject(thread, INFINITE);
        }
    } join{*client, writer.Get()};
    if (client->ourProgram)
        m_onConnect(client->id);
    ReadUntilBroken(*client);
}

void CPipeServer::ReadUntilBroken(Client& client)
{
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const PipeChannel::Received received = client.pipe.Read(bytes);
        if (received == PipeChannel::Received::Broken)
            return; // the tray went away
        PipeMessage message;
        const PipeFault fault = received == PipeChannel::Received::TooLong
                                    ? PipeFault::TooLong
                                    : DecodePipeMessage(bytes.data(), bytes.size(), PipeReader::Service, message);
        if (fault == PipeFault::None)
            m_onMessage(client.id, message);
        else if (!Faulty(client, fault))
            return; // let go
    }
}

bool CPipeServer::Faulty(Client& client, PipeFault fault)
{
    // Each row goes to every tray: a client's flood must not become theirs.
    const FaultBudget::Step step = client.faults.Fault(std::chrono::steady_clock::now());
    if (step.drop) {
        m_onDrop(FormatText(kTextPipeClientFlooding, static_cast<unsigned>(step.leftOut)));
        return false;
    }
    if (!step.row)
        return true;
    if (step.leftOut > 0)
        m_onDrop(FormatText(kTextPipeFaultsLeftOut, static_cast<unsigned>(step.leftOut)));
    m_onDrop(FormatText(kTextPipeMessageDropped, PipeFaultName(fault)));
    return true;
}

DWORD WINAPI CPipeServer::WriterThread(LPVOID context)
{
    std::unique_ptr<std::pair<CPipeServer*, std::shared_ptr<Client>>> owned(
        static_cast<std::pair<CPipeServer*, std::shared_ptr<Client>>*>(context));
    Client& client = *owned->second;
    GuardedCall([&] { owned->first->WriteQueued(client); });
    // A tray that does not read, or one that went away: the reader then sees
    // the pipe break, and the client is forgotten.
    LetGo(client);
    ::DisconnectNamedPipe(client.pipe.Handle());
    return 0;
}

void CPipeServer::WriteQueued(Client& client)
{
    const HANDLE wake[] = {client.stop.Get(), client.queued.Get()};
    std::deque<std::vector<std::uint8_t>> batch;
    for (;;) {
        std::size_t leftOut = 0;
        {
            std::lock_guard<std::mutex> lock(client.queueLock);
            if (client.gone)
                return;
            batch.swap(client.queue);
            leftOut = client.leftOut;
            client.leftOut = 0;
        }
        if (batch.empty() && leftOut == 0) {
            if (::WaitForMultipleObjects(2, wake, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                return;
            continue;
        }
        // All that waited, in one wake-up.
        for (const auto& bytes : batch)
            if (!Write(client, bytes))
                return;
        batch.clear();
        // The rows left out came after those above: rows are left out only while the queue is full.
        if (leftOut > 0) {
            const std::string text = FormatResource(IDS_LOG_LEFT_OUT, {static_cast<unsigned>(leftOut)});
            if (!Write(client, EncodePipeMessage({PipeKind::LogText, 0, text})))
                return;
        }
        if (::WaitForSingleObject(client.stop.Get(), kBatchPauseMs) != WAIT_TIMEOUT)
            return;
    }
}

std::shared_ptr<CPipeServer::Client> CPipeServer::Find(std::uint64_t client) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& c : m_clients)
        if (c->id == client)
            return c;
    return nullptr;
}

std::uint64_t CPipeServer::ConsoleClient(std::string* failure) const
{
    const DWORD console = ::WTSGetActiveConsoleSessionId();
    std::lock_guard<std::mutex> lock(m_lock);
    // The latest: an older one of the same session may be on its way out.
    for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it) {
        Client& client = **it;
        if (client.session != console || !client.ourProgram || Gone(client))
            continue;
        // The process that connected, or nobody: whoever holds its end of
        // the pipe now was never checked.
        if (!StillRuns(client.process.Get()))
            continue;
        // Asked again of that process, whose ID the held handle keeps its own.
        DWORD session = 0;
        if (!m_sessionQuery(client.processId, &session)) {
            if (failure != nullptr && failure->empty())
                *failure = SystemErrorText(::GetLastError());
            continue;
        }
        if (session == client.session)
            return client.id;
    }
    return 0;
}

bool CPipeServer::Connected(std::uint64_t client) const
{
    const std::shared_ptr<Client> found = Find(client);
    // A connection whose process ended is held by another, if by anyone.
    return found != nullptr && !Gone(*found) && StillRuns(found->process.Get());
}

bool CPipeServer::Send(std::uint64_t client, const PipeMessage& message)
{
    const std::shared_ptr<Client> target = Find(client);
    return target != nullptr && Enqueue(*target, EncodePipeMessage(message), false);
}

void CPipeServer::Broadcast(const PipeMessage& message)
{
    const std::vector<std::uint8_t> bytes = EncodePipeMessage(message);
    const bool row = message.kind == PipeKind::LogText || message.kind == PipeKind::LogFrame;
    std::lock_guard<std::mutex> lock(m_lock);
    // Rows are for tray programs; another program gets nothing it did not ask for.
    for (const auto& client : m_clients)
        if (client->ourProgram)
            Enqueue(*client, bytes, row);
}

bool CPipeServer::Enqueue(Client& client, std::vector<std::uint8_t> bytes, bool row)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(client.queueLock);
        if (client.gone)
            return false;
        if (row && client.queue.size() >= kQueueMessages) {
            // The tray gets their number in their place.
            ++client.leftOut;
            return true;
        }
        // The writer takes all that waits at once: one wake-up per batch.
        wake = client.queue.empty();
        client.queue.push_back(std::move(bytes));
    }
    if (wake)
        ::SetEvent(client.queued.Get());
    return true;
}

void CPipeServer::LetGo(Client& client)
{
    {
        std::lock_guard<std::mutex> lock(client.queueLock);
        client.gone = true;
        client.queue.clear();
    }
    ::SetEvent(client.stop.Get());
}

bool CPipeServer::Gone(Client& client)
{
    std::lock_guard<std::mutex> lock(client.queueLock);
    return client.gone;
}

bool CPipeServer::Write(Client& client, const std::vector<std::uint8_t>& bytes)
{
    // Not done in time: a tray that does not read. Or it is being let go.
    return client.pipe.Write(bytes, kWriteTimeoutMs, client.stop.Get());
}

} // namespace tolvane
