// How many tray-socket connections tolvaned keeps, per user and in all. Any
// local user may connect, so without a bound one user's idle connections
// would take every descriptor the service has, and it could then neither
// read Config.ini nor answer a real tray. The bound is far above what the
// trays of a PC's sessions need and far below the descriptor limit.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

    // Whether a connection from uid that arrived as descriptor fd may stay,
    // with fdLimit the process's soft descriptor limit; counted when it may.
    bool Admit(uid_t uid, int fd, long fdLimit);
    // A connection admitted for uid ended.
    void Release(uid_t uid);

    std::size_t Total() const { return m_total; }

private:
    std::map<uid_t, std::size_t> m_perUser;
    std::size_t m_total = 0;
};

} // namespace tolvane
