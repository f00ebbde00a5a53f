// tolvane-setup.dll: the package's check of its public properties, run
// before anything is installed or an older version is removed. A refused
// value fails the installation with the reason in the installer's log (and
// in a message box when the installation has a user interface); the exe's
// /configure checks again before it writes.
#include "InstallerProperties.h"
#include "PropertyMessage.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <msiquery.h>

#include <string>
#include <vector>

namespace {

struct MsiHandleTraits {
    using Type = MSIHANDLE;
    static Type Invalid() { return 0; }
    static void Close(Type h) { ::MsiCloseHandle(h); }
};
using UniqueMsiHandle = tolvane::UniqueHandle<MsiHandleTraits>;

std::string Property(MSIHANDLE install, const char* name)
{
    DWORD size = 0;
    char empty[1] = "";
    if (::MsiGetPropertyA(install, name, empty, &size) != ERROR_MORE_DATA)
        return std::string();
    std::vector<char> value(size + 1);
    size = static_cast<DWORD>(value.size());
    if (::MsiGetPropertyA(install, name, value.data(), &size) != ERROR_SUCCESS)
        return std::string();
    return std::string(value.data(), size);
}

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckProperties(MSIHANDLE install)
{
    // Whole values, not words of a command line: a value with blanks is refused as it is.
    std::vector<std::string> words;
    for (const auto& property : tolvane::InstallerProperties())
        words.push_back(std::string(property.name) + "=" + Property(install, property.name));
    const tolvane::ParsedProperties parsed = tolvane::ParseInstallerProperties(words);
    if (parsed.problem == tolvane::PropertyProblem::Ok)
        return ERROR_SUCCESS;

    const std::string text =
        tolvane::PropertyMessage(ThisModule(), parsed, Property(install, "INSTALLDIR") + "Config.ini");
    const UniqueMsiHandle record(::MsiCreateRecord(1));
    if (record) {
        ::MsiRecordSetStringA(record.Get(), 0, text.c_str());
        ::MsiProcessMessage(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
                            record.Get());
    }
    return ERROR_INSTALL_FAILURE;
}
