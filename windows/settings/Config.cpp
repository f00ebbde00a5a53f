#include "Config.h"

#include "ExePath.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace tolvane {

std::string ConfigFilePath()
{
    // Resolved on every call: a relative name would land in the Windows directory.
    const std::string module = ExePath();
    const std::size_t folderEnd = module.find_last_of('\\');
    if (folderEnd == std::string::npos)
        return {};
    return module.substr(0, folderEnd + 1) + "Config.ini";
}

void GetConfigPath(char* path, int size)
{
    const std::string full = ConfigFilePath();
    if (size <= 0)
        return;
    if (full.size() >= static_cast<std::size_t>(size)) {
        path[0] = '\0';
        return;
    }
    std::memcpy(path, full.c_str(), full.size() + 1);
}

char* GetConfigString(const char* key, char* value, const char* section, int size)
{
    const std::string path = ConfigFilePath();
    value[0] = '\0';
    if (!path.empty())
        ::GetPrivateProfileStringA(section, key, "", value, static_cast<DWORD>(size), path.c_str());
    return value;
}

bool WriteConfigValue(const char* section, const char* key, const char* value)
{
    const std::string path = ConfigFilePath();
    return !path.empty() && ::WritePrivateProfileStringA(section, key, value, path.c_str()) != FALSE;
}

bool CanWriteConfig()
{
    const std::string path = ConfigFilePath();
    if (path.empty())
        return false;
    // Opened for writing and closed at once, the file stays as it was; made
    // new, it goes again when closed.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueFile file(
        ::CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        file.Reset(::CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.Valid();
}

const char* SetConfigString(const char* value, const char* key, bool* ok)
{
    const std::string path = ConfigFilePath();
    const BOOL written = !path.empty() && ::WritePrivateProfileStringA(SECTION_SYSTEM, key, value, path.c_str());
    if (ok != nullptr)
        *ok = written != FALSE;
    return value;
}

} // namespace tolvane
