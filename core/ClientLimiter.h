// How many connections the service keeps from its local clients, per owner
// and in all. Any local user may connect (to tolvaned's tray socket, to the
// Windows service's pipe), so without a bound one user's idle connections
// would take every descriptor or thread the service has, and it could then
// neither read Config.ini nor answer a real tray. The bound is far above what
// the trays of a PC's sessions need and far below what the service can hold.
// Who an owner is, is the caller's: a user on Linux; a session, and whether
// the client is a tray program, on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace tolvane {

class ClientLimiter {
public:
    // A few sessions of one user, each with its tray, and room to reconnect.
    static constexpr std::size_t kPerUser = 8;
    static constexpr std::size_t kTotal = 64;
    // Descriptors below the limit a new connection must leave free for the
    // service's own files, sockets and the bus.
    static constexpr long kReserve = 128;

    // Whether a connection of owner may stay, with inUse the descriptors the
    // process holds (the new one included) and limit what it may hold (0:
    // unknown, only the counts bound); counted when it may.
    bool Admit(std::uint64_t owner, long inUse = 0, long limit = 0);
    // A connection admitted for owner ended.
    void Release(std::uint64_t owner);

    std::size_t Total() const { return m_total; }

private:
    std::map<std::uint64_t, std::size_t> m_perOwner;
    std::size_t m_total = 0;
};

} // namespace tolvane
