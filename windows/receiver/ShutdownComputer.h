#pragma once

#include <windows.h>

namespace tolvane {

// Who asks for the power-off. ExitWindowsEx ends the caller's own logon
// session: from the desktop that shuts the computer down, but from a service,
// which runs in no user's session, it "can succeed without actually shutting
// down the computer". A service asks the system itself.
enum class PowerOffCaller { Desktop, Service };

// Enables the shutdown privilege and powers the machine off as a planned
// shutdown, closing running applications without asking them and without a
// grace period. The request is in the audit file, flushed, before it is made;
// a refusal by the system is recorded too. 0 when the system took the
// request, otherwise its error code (for instance a missing right).
DWORD ShutdownComputer(PowerOffCaller caller);

} // namespace tolvane
