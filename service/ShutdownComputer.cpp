#include "ShutdownComputer.h"

#include "UniqueHandle.h"

#include <windows.h>

namespace tolvane {

DWORD ShutdownComputer()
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
    // Without the privilege this fails; the caller reports it, since a user
    // would otherwise take the silence for a power-off on its way.
    if (!::ExitWindowsEx(EWX_POWEROFF | EWX_FORCE, 0))
        return ::GetLastError();
    return 0;
}

} // namespace tolvane
