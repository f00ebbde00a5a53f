#include "Config.h"

#include "ExePath.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace tolvane {

void GetConfigPath(char* path, int size)
{
    // Resolved on every call: a relative name would land in the Windows directory.
    const std::string module = ExePath();
    const std::string folder = module.substr(0, module.find_last_of('\\') + 1);
    std::snprintf(path, static_cast<size_t>(size), "%sConfig.ini", folder.c_str());
}

char* GetConfigString(const char* key, char* value, const char* section)
{
    char path[MAX_PATH];
    GetConfigPath(path, sizeof path);
    ::GetPrivateProfileStringA(section, key, "", value, CONFIG_VALUE_SIZE, path);
    return value;
}

bool WriteConfigValue(const char* section, const char* key, const char* value)
{
    char path[MAX_PATH];
    GetConfigPath(path, sizeof path);
    return ::WritePrivateProfileStringA(section, key, value, path) != FALSE;
}

bool CanWriteConfig()
{
    char path[MAX_PATH];
    GetConfigPath(path, sizeof path);
    // Opened for writing and closed at once, the file stays as it was; made
    // new, it goes again when closed.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueFile file(::CreateFileA(path, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        file.Reset(::CreateFileA(path, GENERIC_WRITE, share, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.Valid();
}

const char* SetConfigString(const char* value, const char* key, bool* ok)
{
    char path[MAX_PATH];
    GetConfigPath(path, sizeof path);
    const BOOL written = ::WritePrivateProfileStringA(SECTION_SYSTEM, key, value, path);
    if (ok != nullptr)
        *ok = written != FALSE;
    return value;
}

} // namespace tolvane
