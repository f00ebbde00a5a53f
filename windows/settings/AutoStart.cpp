#include "AutoStart.h"

#include "ExePath.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <string>

namespace tolvane {

namespace {

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kValueName[] = "tolvane";

} // namespace

long SetAutoStart(int enable)
{
    // A 32-bit program writes the 32-bit view of the key on 64-bit Windows;
    // that view is run at logon too, so the default view is kept.
    HKEY opened = nullptr;
    const LONG status = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &opened);
    if (status != ERROR_SUCCESS)
        return status;
    const UniqueRegKey key(opened);

    if (enable == 0)
        return ::RegDeleteValueA(key.Get(), kValueName);

    const std::string path = ExePath();
    if (path.empty())
        return ERROR_INSUFFICIENT_BUFFER; // a cut path would start some other file
    // Quoted, or a path with spaces ("C:\Program Files\...") lets Windows try
    // "C:\Program.exe" first.
    const std::string command = "\"" + path + "\"";
    return ::RegSetValueExA(key.Get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>(command.size() + 1));
}

} // namespace tolvane
