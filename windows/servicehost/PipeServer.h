// The service's end of \\.\pipe\Tolvane: one instance per tray program, each
// served by a thread of its own that reads and checks what the tray sends,
// and by a writer thread that drains the client's queue a batch at a time.
// Whoever sends only queues, so the receiver never waits for a tray. Rows
// that find a tray's queue full are counted, and the tray is told how many;
// a tray that does not read is let go. Any local program may connect: the
// clients are bounded per session and in all, the faulty messages of each
// become a few rows a second, and one that floods the service is let go.
#pragma once

#include "ClientLimiter.h"
#include "FaultBudget.h"
#include "PipeChannel.h"
#include "PipeMessage.h"
#include "PipeSecurity.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

class CPipeServer {
public:
    // A well-formed message from a tray, on that tray's thread.
    using MessageHandler = std::function<void(std::uint64_t client, const PipeMessage& message)>;
    // A message that was dropped, with the log's words for why.
    using DropHandler = std::function<void(const std::string& why)>;

    // A tray that just connected, on its thread, before its first read.
    using ConnectHandler = std::function<void(std::uint64_t client)>;
    // An instance made while the service held none (the first instance of
    // the name) could not be made, with the system's error (the name is held
    // by another program), or, with 0, it was made after all. Once each way
    // per outage, on the listening thread.
    using OutageHandler = std::function<void(DWORD error)>;
    // Asks the system for a process's session: ProcessIdToSessionId. Tests
    // stand in for it, since Wine always knows the session of a process that runs.
    using SessionQuery = BOOL(WINAPI*)(DWORD processId, DWORD* session);
    // Makes an instance of the pipe: CreateNamedPipeA. Tests stand in for it,
    // since Wine does not refuse FILE_FLAG_FIRST_PIPE_INSTANCE on a name that
    // another program holds.
    using PipeCreator = HANDLE(WINAPI*)(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBytes,
                                        DWORD inBytes, DWORD timeoutMs, LPSECURITY_ATTRIBUTES security);

    CPipeServer(MessageHandler onMessage, DropHandler onDrop, ConnectHandler onConnect, OutageHandler onOutage,
                SessionQuery sessionQuery = ::ProcessIdToSessionId, PipeCreator createPipe = ::CreateNamedPipeA);
    CPipeServer(const CPipeServer&) = delete;
    CPipeServer& operator=(const CPipeServer&) = delete;

    // Starts the thread that takes connections; false when it cannot run.
    // The server lives as long as the process, like the receiver. While the
    // name is held by another program the thread tries again every second.
    bool Start(const char* name = kPipeName);

    // The tray of the user at the console, 0 when none is connected. Only a
    // client that runs this exe counts: any other program may open the pipe,
    // but is never asked to show the countdown. The session is asked again
    // of the very process that connected, which must still run; where the
    // system could not say, failure (when given) gets its words.
    std::uint64_t ConsoleClient(std::string* failure = nullptr) const;
    // False once the client is gone or let go, or the process that
    // connected has ended.
    bool Connected(std::uint64_t client) const;
    // Queues the message behind those already queued for the client, even
    // when the queue is full; never waits. True when queued for a client
    // still connected: it gets there unless the client goes away first, which
    // Connected then tells.
    bool Send(std::uint64_t client, const PipeMessage& message);
    // A message to every tray program connected; never waits. Where the
    // queue is full a row is left out and counted; any other kind is queued.
    void Broadcast(const PipeMessage& message);

    // Rows a tray may have waiting; what comes beyond is left out.
    static constexpr std::size_t kQueueMessages = 64;

private:
    // Counts an instance of the pipe from its making until its handle is closed.
    struct HeldInstance {
        explicit HeldInstance(std::atomic<int>& count) : count(count) { ++count; }
        ~HeldInstance() { --count; }
        HeldInstance(const HeldInstance&) = delete;
        HeldInstance& operator=(const HeldInstance&) = delete;
        std::atomic<int>& count;
    };

    struct Client {
        Client(UniqueFile pipeHandle, std::atomic<int>& instances)
            : held(instances), pipe(std::move(pipeHandle), kPipeMessageMax),
              queued(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
              stop(::CreateEventA(nullptr, TRUE, FALSE, nullptr))
        {
        }
        HeldInstance held; // first, so that it ends after the pipe has closed
        std::uint64_t id = 0;
        PipeChannel pipe;
        // The process that connected, held open so that its ID names no
        // other process while the connection lasts.
        UniqueKernelHandle process;
        DWORD processId = 0;
        DWORD session = 0xFFFFFFFF; // the connection's; none known
        bool ourProgram = false;    // the client runs this very exe: a tray program
        std::uint64_t owner = 0;    // whom the limiter counts it for
        FaultBudget faults;         // its faulty messages; the reading thread's
        UniqueKernelHandle queued;  // auto-reset: the queue was empty and is not
        UniqueKernelHandle stop;    // manual-reset: the writer must let go
        std::mutex queueLock;       // guards queue, leftOut and gone
        std::deque<std::vector<std::uint8_t>> queue;
        std::size_t leftOut = 0; // rows that found the queue full
        bool gone = false;       // let go or went away: nothing more is queued
    };

    static DWORD WINAPI ListenThread(LPVOID server);
    static DWORD WINAPI ClientThread(LPVOID context);
    // The client is gone: no longer found, nor counted.
    void Forget(const std::shared_ptr<Client>& client);
    static DWORD WINAPI WriterThread(LPVOID context);
    void ListenLoop();
    bool AcceptOne();
    void ReportFirstInstance(DWORD error);
    // Who connected, fixed now; false when it cannot be told (the process
    // is gone already), and the connection is then not kept.
    static bool TakeIdentity(Client& client);
    // Whether the faulty message may go on being read; false once the client floods.
    bool Faulty(Client& client, PipeFault fault);
    void Serve(const std::shared_ptr<Client>& client);
    void ReadUntilBroken(Client& client);
    void WriteQueued(Client& client);
    static bool Write(Client& client, const std::vector<std::uint8_t>& bytes);
    bool Enqueue(Client& client, std::vector<std::uint8_t> bytes, bool row);
    static void LetGo(Client& client);
    static bool Gone(Client& client);
    std::shared_ptr<Client> Find(std::uint64_t client) const;

    MessageHandler m_onMessage;
    DropHandler m_onDrop;
    ConnectHandler m_onConnect;
    OutageHandler m_onOutage;
    SessionQuery m_sessionQuery;
    PipeCreator m_createPipe;
    std::string m_name;
    bool m_bNameTaken = false; // an outage was reported and has not ended; the listening thread's
    // Instances held by clients; the waiting one is the listening thread's,
    // which alone makes instances.
    std::atomic<int> m_instances{0};
    PipeSecurity m_security;
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<Client>> m_clients;
    ClientLimiter m_limiter; // under m_lock
    std::uint64_t m_nextId = 1;
};

} // namespace tolvane
