// What a tray program asks the system about the computer's sessions, to
// choose which tray handles a command when there is no service (AskerChoice).
// Tests stand in for it: Wine runs one session and lists none.
#pragma once

#include "AgentPorts.h"

#include <windows.h>
#include <wtsapi32.h>

#include <vector>

namespace tolvane {

struct SessionEntry {
    DWORD session = 0;
    WTS_CONNECTSTATE_CLASS state = WTSDown;
};

class SessionSystem {
public:
    virtual ~SessionSystem() = default;
    // This process's session; false when the system could not say.
    virtual bool OwnSession(DWORD& session) = 0;
    // The session attached to the computer's own screen and keyboard;
    // 0xFFFFFFFF while none is (a switch under way).
    virtual DWORD ConsoleSession() = 0;
    // Every session of the computer with its state; false when the system could not say.
    virtual bool Sessions(std::vector<SessionEntry>& sessions) = 0;
    // Whether a tray program of ours runs in the session.
    virtual bool TrayRuns(DWORD session) = 0;
};

// Who handles a command, as the system describes the sessions now. Where it
// cannot say, this tray asks its own user, as it would alone.
AskAnswer ChooseAsker(SessionSystem& system);

} // namespace tolvane
