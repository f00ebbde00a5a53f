// Without the service every logged-on session's tray program hears a command,
// and only one may act on it: one that powers off on its own, in a session
// nobody looks at, overrules the cancel at the console. Each tray makes the
// same choice from the same facts about the computer's sessions, so they
// agree without talking to each other; the facts are asked anew for every
// command, so a tray that has ended is passed over from the next one on.
#pragma once

#include "AgentPorts.h"

#include <cstdint>
#include <vector>

namespace tolvane {

// A session's state as the system reports it.
enum class SessionState {
    Active,       // a user is signed in and in front of it (the console, or a remote client connected)
    Connected,    // a client is connected to it
    Disconnected, // signed in, but nobody in front of it (switched away, remote client gone)
    Other,        // listening, idle, resetting, down...
};

struct SessionFact {
    std::uint32_t session = 0;
    SessionState state = SessionState::Other;
    bool trayRuns = false;
};

class AskerChoice {
public:
    // own: this tray's session; console: the session attached to the
    // computer's own screen and keyboard (any number when none is);
    // sessions: every session the system listed.
    static AskAnswer Choose(std::uint32_t own, std::uint32_t console, const std::vector<SessionFact>& sessions);
};

} // namespace tolvane
