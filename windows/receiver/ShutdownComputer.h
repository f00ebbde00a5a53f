#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace tolvane {

// The system's shutdown calls as the power-off makes them. Tests stand in
// for them: Wine implements none of the answers Windows documents.
struct ShutdownCalls {
    // InitiateShutdownW for this computer, no message, no grace period: its answer.
    DWORD (*initiateShutdown)(DWORD flags, DWORD reason);
    // InitiateSystemShutdownExW for this computer, at once, applications
    // closed, no restart: 0, or the error it left.
    DWORD (*initiateSystemShutdown)(DWORD reason);
    // ExitWindowsEx(EWX_POWEROFF | EWX_FORCE): 0, or the error it left.
    DWORD (*exitWindows)(DWORD reason);
    void (*wait)(DWORD milliseconds);
    bool (*windows8OrLater)();
};

// The calls the system makes.
const ShutdownCalls& SystemShutdownCalls();

// What the power-off tells while it tries, on the caller's thread.
struct ShutdownReports {
    // HybridShutdown=1, and the shutdown is a full one: why
    // (ERROR_OLD_WIN_VERSION before Windows 8, else the system's refusal of
    // the hybrid request), while the process surely still runs.
    std::function<void(DWORD why)> fullInstead;
    // A way that did not take the request, with its error, and what comes
    // next: another way, or the same ways again after retryMs (0: another
    // way at once). Not called for the last failure, which is the result.
    std::function<void(const char* way, DWORD error, const char* next, DWORD retryMs)> nextWay;
};

// Enables the shutdown privilege and asks the system itself to power the
// machine off as a planned shutdown, closing running applications without
// asking them and without a grace period, overriding any shutdown scheduled
// before; the same in every role. With hybrid (HybridShutdown=1) it asks for
// a hybrid shutdown where the system has one (Windows 8 and later), falling
// back to the full shutdown. A way the system does not take is followed by
// the next: InitiateShutdownW, then InitiateSystemShutdownExW, and while the
// system says it is not ready (the logon screen with fast user switching),
// both again after a short wait. The request is in the audit file, flushed,
// before it is made; each refusal is recorded too. 0 when the system took
// the request, otherwise the last error (for instance a missing right).
// sender and frame: the command obeyed, named in the audit line (0 and empty
// when not known).
DWORD ShutdownComputer(DWORD sender, const std::vector<BYTE>& frame, bool hybrid, const ShutdownReports& reports,
                       const ShutdownCalls& calls = SystemShutdownCalls());

} // namespace tolvane
