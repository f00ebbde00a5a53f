// The socket the tray programs connect to (AF_UNIX, SOCK_SEQPACKET, one
// PipeMessage per packet). Any local user may connect, so every message is
// checked, and each client is marked by whether it runs the tolvane-tray
// beside tolvaned (or in /usr/bin): only such a client may be asked for the
// countdown. Connections are bounded per user and in all (ClientLimiter),
// a client's faulty messages give a few rows a second (FaultBudget) and a
// flood of them ends its connection.
// Writes never block: rows (LogText, LogFrame) go out only while
// the tray's socket holds less than half its buffer, so a tray that does not
// read loses rows, told by their number when it reads again, and there is
// always room for the prompt.
#pragma once

#include "ClientLimiter.h"
#include "FaultBudget.h"
#include "PeerIdentity.h"
#include "PipeMessage.h"
#include "SdObjects.h"
#include "UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class TrayServer {
public:
    struct Handlers {
        std::function<void(std::uint64_t client)> connected;
        std::function<void(std::uint64_t client, const PipeMessage& message)> message; // answers only
        std::function<void(std::uint64_t client)> gone;
        std::function<void(const std::string& row)> dropped; // a message that failed the checks (code page 936)
    };

    // trayPaths: the executables a client must run to be asked.
    TrayServer(sd_event* loop, std::string path, std::vector<std::string> trayPaths, Handlers handlers);
    TrayServer(const TrayServer&) = delete;
    TrayServer& operator=(const TrayServer&) = delete;
    ~TrayServer();

    // Makes the folder and the socket (mode 0666, so every session's tray
    // can connect); 0 or errno.
    int Open();
    const std::string& Path() const { return m_path; }

    bool Send(std::uint64_t client, const PipeMessage& message);
    // To every client, or only to those that run tolvane-tray (the rows:
    // what the room's unit sends is no business of other programs).
    void Broadcast(const PipeMessage& message, bool traysOnly);
    bool Connected(std::uint64_t client) const { return m_clients.count(client) != 0; }
    bool IsTray(std::uint64_t client) const;
    // Whether any tray is connected: a row nobody would see is not made.
    bool AnyTray() const;

    // The clients that run tolvane-tray, with who connected, oldest first.
    std::vector<std::pair<std::uint64_t, PeerIdentity>> TrayClients() const;

private:
    struct Client {
        UniqueFd fd;
        PeerIdentity peer; // taken at accept
        bool tray = false;
        std::uint64_t leftOut = 0; // rows not sent since the last that was
        int rowBudget = 0;         // bytes the socket may hold before rows are left out
        FaultBudget faults;        // its faulty messages that become rows
        SdEventSource source;
    };

    static int OnAccept(sd_event_source*, int fd, uint32_t, void* self);
    static int OnClientReadable(sd_event_source*, int fd, uint32_t events, void* self);
    void Accept();
    void Read(int fd, std::uint32_t events);
    void Drop(std::uint64_t client);
    // A faulty message from client: a row, a count, or the client let go
    // (false).
    bool Faulty(std::uint64_t client, PipeFault fault);
    bool RunsTray(pid_t pid) const;
    // Whether the client's socket takes a row now.
    static bool RoomForRow(const Client& client);
    // 0, or errno when the packet was not sent.
    static int SendBytes(const Client& client, const std::vector<std::uint8_t>& bytes);

    sd_event* const m_loop;
    const std::string m_path;
    const std::vector<std::string> m_trayPaths;
    const Handlers m_handlers;
    UniqueFd m_listener;
    SdEventSource m_listenSource;
    std::map<std::uint64_t, Client> m_clients;
    ClientLimiter m_limiter; // connections kept, per user and in all
    std::uint64_t m_lastClient = 0;
};

} // namespace tolvane
