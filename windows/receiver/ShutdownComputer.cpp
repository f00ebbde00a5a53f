#include "ShutdownComputer.h"

#include "AuditLog.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <reason.h>

namespace tolvane {

namespace {

// Windows records a planned shutdown by this program in its System log.
constexpr DWORD kReason = SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER;
// The system itself, not the caller's logon session: ExitWindowsEx from a
// service "can succeed without actually shutting down the computer", and
// from the desktop its EWX_FORCE "has no effect if terminal services is
// enabled", so an application with unsaved work could hold the power-off.
// No grace period: the command was decided on, and nobody is asked. Without
// SHUTDOWN_GRACE_OVERRIDE any shutdown scheduled earlier (a "shutdown /s /t"
// of any user, a maintenance script's timed restart) makes the call fail
// with ERROR_SHUTDOWN_IS_SCHEDULED; with a grace period of 0 it is allowed.
constexpr DWORD kFlags = SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF | SHUTDOWN_GRACE_OVERRIDE;
// While the system is not ready (InitiateShutdownW at the logon screen with
// fast user switching on; InitiateSystemShutdownExW "should wait a short
// while and retry"), both ways are tried this many times, this far apart.
constexpr int kNotReadyRounds = 3;
constexpr DWORD kNotReadyWaitMs = 2000;

constexpr char kInitiateShutdown[] = "InitiateShutdown";
constexpr char kInitiateSystemShutdown[] = "InitiateSystemShutdownEx";

DWORD SystemInitiateShutdown(DWORD flags, DWORD reason)
{
    return ::InitiateShutdownW(nullptr, nullptr, 0, flags, reason);
}

DWORD SystemInitiateSystemShutdown(DWORD reason)
{
    if (::InitiateSystemShutdownExW(nullptr, nullptr, 0, TRUE, FALSE, reason))
        return 0;
    return ::GetLastError();
}

DWORD SystemExitWindows(DWORD reason)
{
    if (::ExitWindowsEx(EWX_POWEROFF | EWX_FORCE, reason))
        return 0;
    return ::GetLastError();
}

void SystemWait(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

bool IsWindows8OrLater()
{
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    DWORDLONG condition = 0;
    condition = ::VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = ::VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    return ::VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, condition) != FALSE;
}

void EnableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return; // the call that needs it says so
    UniqueKernelHandle tokenOwner(token);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    ::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
}

// A shutdown already under way takes this one's place: the computer goes off.
bool Taken(DWORD error)
{
    return error == ERROR_SUCCESS || error == ERROR_SHUTDOWN_IN_PROGRESS;
}

} // namespace

const ShutdownCalls& SystemShutdownCalls()
{
    static const ShutdownCalls calls{SystemInitiateShutdown, SystemInitiateSystemShutdown, SystemExitWindows,
                                     SystemWait, IsWindows8OrLater};
    return calls;
}

DWORD ShutdownComputer(DWORD sender, const std::vector<BYTE>& frame, bool hybrid, const ShutdownReports& reports,
                       const ShutdownCalls& calls)
{
    EnableShutdownPrivilege();
    Audit().RecordPowerOff(kReason, sender, frame.data(), static_cast<int>(frame.size()));
    // Each refusal is told, with what comes next; the last is the caller's to tell.
    const auto refused = [&reports](const char* way, DWORD error, const char* next, DWORD retryMs) {
        Audit().RecordError(AuditEvent::PowerOffRefused, error, way);
        if (next != nullptr && reports.nextWay)
            reports.nextWay(way, error, next, retryMs);
    };
    if (hybrid && !calls.windows8OrLater()) {
        reports.fullInstead(ERROR_OLD_WIN_VERSION); // before Windows 8 the flag means nothing
    } else if (hybrid) {
        // Since Windows 8 the flag alone decides: without it the shutdown is a full one.
        const DWORD error = calls.initiateShutdown(kFlags | SHUTDOWN_HYBRID, kReason);
        if (Taken(error))
            return 0;
        reports.fullInstead(error);
    }
    DWORD error = ERROR_SUCCESS;
    for (int round = 0; round < kNotReadyRounds; ++round) {
        if (round > 0)
            calls.wait(kNotReadyWaitMs);
        error = calls.initiateShutdown(kFlags, kReason);
        if (Taken(error))
            return 0;
        if (error == ERROR_CALL_NOT_IMPLEMENTED)
            break; // a system without it (Wine's is a stub): the caller's session's way below
        refused(kInitiateShutdown, error, kInitiateSystemShutdown, 0);
        error = calls.initiateSystemShutdown(kReason);
        if (Taken(error))
            return 0;
        const bool again = error == ERROR_NOT_READY && round + 1 < kNotReadyRounds;
        refused(kInitiateSystemShutdown, error, again ? kInitiateShutdown : nullptr, kNotReadyWaitMs);
        if (!again)
            return error;
    }
    if (error != ERROR_CALL_NOT_IMPLEMENTED)
        return error;
    // Only where the system has no InitiateShutdownW; a full shutdown, as the
    // hybrid one has been given up by then.
    error = calls.exitWindows(kReason);
    if (error != ERROR_SUCCESS)
        refused("ExitWindowsEx", error, nullptr, 0);
    return error;
}

} // namespace tolvane
