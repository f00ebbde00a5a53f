#include "ShutdownComputer.h"

#include "UniqueHandle.h"

#include <windows.h>

namespace tolvane {

int ShutdownComputer()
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
    // Without the privilege this fails and the program simply keeps running.
    ::ExitWindowsEx(EWX_POWEROFF | EWX_FORCE, 0);
    return 0;
}

} // namespace tolvane
