#include "EventLogRegistration.h"

#include "ExePath.h"
#include "UniqueHandle.h"

#include <windows.h>

namespace tolvane {

namespace {

constexpr char kSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tolvane";

} // namespace

long RegisterEventLogSource()
{
    const std::string path = ExePath();
    if (path.empty())
        return ERROR_INSUFFICIENT_BUFFER; // a cut path would name some other file

    HKEY created = nullptr;
    LONG status = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                    nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    const UniqueRegKey key(created);
    status = ::RegSetValueExA(key.Get(), "EventMessageFile", 0, REG_EXPAND_SZ,
                              reinterpret_cast<const BYTE*>(path.c_str()), static_cast<DWORD>(path.size() + 1));
    if (status != ERROR_SUCCESS)
        return status;
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    return ::RegSetValueExA(key.Get(), "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                            sizeof types);
}

long UnregisterEventLogSource()
{
    const LONG status = ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSourceKey);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

} // namespace tolvane
