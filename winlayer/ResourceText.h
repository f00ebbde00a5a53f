// Texts from the executable's string table, in the system code page.
#pragma once

#include <windows.h>

#include <string>

namespace tolvane {

// The string resource id; empty text when there is none.
std::string LoadText(UINT id);

} // namespace tolvane
