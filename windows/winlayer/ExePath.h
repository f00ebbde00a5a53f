// The full path of the running exe, however long: a cut path would name some
// other file, so it is whole or empty, never truncated.
#pragma once

#include <windows.h>

#include <string>

namespace tolvane {

// The path of module (nullptr: the exe); empty, with GetLastError set, when
// the system cannot give it whole. firstSize is the buffer tried first; it
// grows until the path fits.
std::string ModulePath(HMODULE module = nullptr, DWORD firstSize = MAX_PATH);

// The same in UTF-16, for the interfaces that take wide strings.
std::wstring ModulePathW(HMODULE module = nullptr, DWORD firstSize = MAX_PATH);

// ModulePath(nullptr).
std::string ExePath();

} // namespace tolvane
