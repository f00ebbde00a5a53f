// Who is at the other end of a tray-socket connection, taken when it is
// accepted: the credentials the kernel gives (SO_PEERCRED) and the process's
// start time. A PID alone may name another process later, once the one that
// connected has ended; with the start time it never does.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace tolvane {

struct PeerIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
    std::uint64_t startTime = 0; // clock ticks after boot (/proc/PID/stat)

    // The peer of the connected socket fd; false when it cannot be told
    // (the process has ended already).
    static bool Take(int fd, PeerIdentity& peer);
    // Whether pid still names the process that connected.
    bool StillThere() const;
};

// The start time of process pid, 0 when it is gone or has ended (a zombie).
std::uint64_t ProcessStartTime(pid_t pid);

} // namespace tolvane
