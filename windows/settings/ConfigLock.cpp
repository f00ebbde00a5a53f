#include "ConfigLock.h"

#include <windows.h>

namespace tolvane {

ConfigLock::ConfigLock(const std::string& configPath)
{
    if (configPath.empty())
        return;
    const std::string lockPath = configPath + ".lock";
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        // No sharing: a second opener gets a sharing violation until the
        // first closes. Opened for writing, so only those who may change
        // files in the folder can hold it: in Program Files a standard user
        // cannot keep the receiver waiting. Gone when closed, so the folder
        // holds nothing more between turns (nor when the package removes it).
        m_file.Reset(::CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (m_file.Valid())
            return;
        const DWORD error = ::GetLastError();
        // Denied while it is there: held, or going as its holder closed it.
        const bool held =
            error == ERROR_SHARING_VIOLATION ||
            (error == ERROR_ACCESS_DENIED && ::GetFileAttributesA(lockPath.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!held)
            return;
        if (::GetTickCount64() - start >= kWaitMs)
            return;
        ::Sleep(10);
    }
}

} // namespace tolvane
