#include "ShutdownComputer.h"

#include "AuditLog.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <reason.h>

namespace tolvane {

DWORD ShutdownComputer(PowerOffCaller caller)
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
    Audit().RecordPowerOff(kReason);
    // Without the privilege these fail; the caller reports it, since a user
    // would otherwise take the silence for a power-off on its way.
    if (caller == PowerOffCaller::Service) {
        // No grace period: the command was decided on, and nobody is asked.
        const DWORD error = ::InitiateShutdownW(
            nullptr, nullptr, 0, SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF, kReason);
        if (error != ERROR_SUCCESS)
            Audit().RecordError(AuditEvent::PowerOffRefused, error, "InitiateShutdown");
        return error;
    }
    if (!::ExitWindowsEx(EWX_POWEROFF | EWX_FORCE, kReason)) {
        const DWORD error = ::GetLastError();
        Audit().RecordError(AuditEvent::PowerOffRefused, error, "ExitWindowsEx");
        return error;
    }
    return 0;
}

} // namespace tolvane
