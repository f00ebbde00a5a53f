// Every call tolvaned makes to logind, over the system bus (sd-bus honours
// DBUS_SYSTEM_BUS_ADDRESS, so a test can stand in for logind).
#pragma once

#include "SdObjects.h"

#include <string>
#include <sys/types.h>

namespace tolvane {

struct BusOutcome {
    bool ok = false;
    std::string method;       // the call that settled it, e.g. "PowerOffWithFlags"
    std::string errorName;    // D-Bus error name when !ok
    std::string errorMessage; // and its message
};

// Whether a process is in the active user session of seat0; failure holds
// what went wrong when logind could not be asked or did not answer.
struct SessionAnswer {
    bool active = false;
    std::string failure;
};

class LogindClient {
public:
    // The bus connection is made on first use and again after it broke, and
    // attached to loop, which takes whatever the bus sends unasked. The calls
    // themselves wait for their reply: a power-off has nothing else to do.
    explicit LogindClient(sd_event* loop) : m_loop(loop) {}

    // Gives logind the reason (its wall message), then powers off:
    // PowerOffWithFlags(0), or PowerOff(false) from a logind that does not
    // know that method. logind writes a wall message to terminals only for a
    // scheduled shutdown; for this immediate one it shows only in logind's
    // journal line ("System is powering down (...)").
    BusOutcome PowerOff(const std::string& wall);

    // Whether the process's session is the active user session of seat0
    // (the only one whose user sits at this PC's screen) and belongs to uid.
    SessionAnswer InActiveSeat0Session(pid_t pid, uid_t uid);

private:
    sd_bus* Bus();
    BusOutcome Call(const char* method, const char* signature, ...);

    sd_event* const m_loop;
    SdBus m_bus;
};

} // namespace tolvane
