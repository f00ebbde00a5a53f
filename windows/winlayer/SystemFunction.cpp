#include "SystemFunction.h"

#include <string>

namespace tolvane {

namespace {

HMODULE LoadSystemLibrary(const char* dll)
{
    const HMODULE module = ::LoadLibraryExA(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr || ::GetLastError() != ERROR_INVALID_PARAMETER)
        return module;
    // A Windows 7 without the update that knows the flag: the full path, so
    // that no other folder is searched.
    char folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder)
        return nullptr;
    return ::LoadLibraryA((std::string(folder, length) + "\\" + dll).c_str());
}

} // namespace

FARPROC FindSystemFunction(const char* dll, const char* name)
{
    // Loading again only counts up: the handle is the same each time.
    const HMODULE module = LoadSystemLibrary(dll);
    return module != nullptr ? ::GetProcAddress(module, name) : nullptr;
}

} // namespace tolvane
