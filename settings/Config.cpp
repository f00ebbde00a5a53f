#include "Config.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace tolvane {

void GetConfigPath(char* path, int size)
{
    // Resolved on every call: a relative name would land in the Windows directory.
    char module[256] = "";
    ::GetModuleFileNameA(nullptr, module, sizeof module - 1);
    char drive[_MAX_DRIVE] = "";
    char dir[_MAX_DIR] = "";
    _splitpath(module, drive, dir, nullptr, nullptr);
    std::snprintf(path, static_cast<size_t>(size), "%s%sConfig.ini", drive, dir);
}

char* GetConfigString(const char* key, char* value, const char* section)
{
    char path[MAX_PATH];
    GetConfigPath(path, sizeof path);
    ::GetPrivateProfileStringA(section, key, "", value, CONFIG_VALUE_SIZE, path);
    return value;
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
