// Texts from the executable's string table, in the system code page.
#pragma once

#include <windows.h>

#include <string>

namespace tolvane {

// The string resource id of the running exe; empty text when there is none.
std::string LoadText(UINT id);

// The same from another module, e.g. a DLL that carries its own texts.
std::string LoadText(HMODULE module, UINT id);

} // namespace tolvane
