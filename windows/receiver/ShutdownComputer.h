#pragma once

#include <windows.h>

namespace tolvane {

struct ShutdownOutcome {
    DWORD error = 0; // 0 when the system took the request, otherwise its error code
    // A hybrid shutdown was asked for and could not be had, so a full one was
    // asked for instead: ERROR_OLD_WIN_VERSION before Windows 8, otherwise
    // the system's refusal of the hybrid request. 0 when there was none.
    DWORD hybridRefused = 0;
};

// Enables the shutdown privilege and asks the system itself to power the
// machine off as a planned shutdown, closing running applications without
// asking them and without a grace period; the same in every role. With
// hybrid (HybridShutdown=1) it asks for a hybrid shutdown where the system
// has one (Windows 8 and later), falling back to the full shutdown. The
// request is in the audit file, flushed, before it is made; a refusal by the
// system is recorded too.
ShutdownOutcome ShutdownComputer(bool hybrid);

} // namespace tolvane
