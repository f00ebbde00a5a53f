#include "ShutdownComputer.h"

#include "AuditLog.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <reason.h>

namespace tolvane {

namespace {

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

} // namespace

DWORD ShutdownComputer(DWORD sender, const std::vector<BYTE>& frame, bool hybrid,
                       const std::function<void(DWORD why)>& fullInstead)
{
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        UniqueKernelHandle tokenOwner(token);
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        ::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    // Windows records a planned shutdown by this program in its System log.
    constexpr DWORD kReason = SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER;
    Audit().RecordPowerOff(kReason, sender, frame.data(), static_cast<int>(frame.size()));
    // The system itself, not the caller's logon session: ExitWindowsEx from a
    // service "can succeed without actually shutting down the computer", and
    // from the desktop its EWX_FORCE "has no effect if terminal services is
    // enabled", so an application with unsaved work could hold the power-off.
    // No grace period: the command was decided on, and nobody is asked.
    // Without the privilege this fails; the caller reports it, since a user
    // would otherwise take the silence for a power-off on its way.
    constexpr DWORD kFlags = SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF;
    if (hybrid && !IsWindows8OrLater()) {
        fullInstead(ERROR_OLD_WIN_VERSION); // before Windows 8 the flag means nothing
    } else if (hybrid) {
        // Since Windows 8 the flag alone decides: without it the shutdown is a full one.
        const DWORD error = ::InitiateShutdownW(nullptr, nullptr, 0, kFlags | SHUTDOWN_HYBRID, kReason);
        if (error == ERROR_SUCCESS)
            return 0;
        fullInstead(error);
    }
    const DWORD error = ::InitiateShutdownW(nullptr, nullptr, 0, kFlags, kReason);
    if (error != ERROR_CALL_NOT_IMPLEMENTED) {
        if (error != ERROR_SUCCESS)
            Audit().RecordError(AuditEvent::PowerOffRefused, error, "InitiateShutdown");
        return error;
    }
    // Only where the system has no InitiateShutdownW (Wine's is a stub); a
    // full shutdown, as the hybrid one has been given up by then.
    if (!::ExitWindowsEx(EWX_POWEROFF | EWX_FORCE, kReason)) {
        const DWORD exitError = ::GetLastError();
        Audit().RecordError(AuditEvent::PowerOffRefused, exitError, "ExitWindowsEx");
        return exitError;
    }
    return 0;
}

} // namespace tolvane
