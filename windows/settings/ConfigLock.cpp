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
        // cannot keep the receiver waiting.
        m_file.Reset(::CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr));
        if (m_file.Valid())
            return;
        const DWORD error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
            return;
        if (::GetTickCount64() - start >= kWaitMs)
            return;
        ::Sleep(10);
    }
}

} // namespace tolvane
