// The service's end of \\.\pipe\Tolvane: one instance per tray program, each
// served by a thread of its own that reads and checks what the tray sends.
// Writes never wait long: a tray that does not read is let go.
#pragma once

#include "PipeMessage.h"
#include "PipeSecurity.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
    // The pipe's first instance could not be made, with the system's error
    // (its name is held by another program), or, with 0, it was made after
    // all. Once each way, on the listening thread.
    using OutageHandler = std::function<void(DWORD error)>;

    CPipeServer(MessageHandler onMessage, DropHandler onDrop, ConnectHandler onConnect, OutageHandler onOutage);
    CPipeServer(const CPipeServer&) = delete;
    CPipeServer& operator=(const CPipeServer&) = delete;

    // Starts the thread that takes connections; false when it cannot run.
    // The server lives as long as the process, like the receiver. Until the
    // first instance is ours the thread tries again every second.
    bool Start(const char* name = kPipeName);

    // The tray of the user at the console, 0 when none is connected. Only a
    // client that runs this exe counts: any other program may open the pipe,
    // but is never asked to show the countdown.
    std::uint64_t ConsoleClient() const;
    bool Connected(std::uint64_t client) const;
    bool Send(std::uint64_t client, const PipeMessage& message);
    // To every tray program connected.
    void Broadcast(const PipeMessage& message);

private:
    struct Client {
        std::uint64_t id = 0;
        UniqueFile pipe;
        DWORD session = 0xFFFFFFFF; // none known
        bool ourProgram = false;    // the client runs this very exe: a tray program
        std::mutex writeLock;
    };

    static DWORD WINAPI ListenThread(LPVOID server);
    static DWORD WINAPI ClientThread(LPVOID context);
    void ListenLoop();
    bool AcceptOne(bool first);
    void ReportFirstInstance(DWORD error);
    void Serve(const std::shared_ptr<Client>& client);
    bool Write(Client& client, const std::vector<std::uint8_t>& bytes);
    std::shared_ptr<Client> Find(std::uint64_t client) const;

    MessageHandler m_onMessage;
    DropHandler m_onDrop;
    ConnectHandler m_onConnect;
    OutageHandler m_onOutage;
    std::string m_name;
    bool m_bNameTaken = false; // an outage was reported and has not ended; the listening thread's
    PipeSecurity m_security;
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<Client>> m_clients;
    std::uint64_t m_nextId = 1;
};

} // namespace tolvane
