// Texts from the executable's string table, in the system code page.
#pragma once

#include "ResourceFormat.h"

#include <windows.h>

#include <string>

namespace tolvane {

// The string resource id of the running exe; empty text when there is none.
std::string LoadText(UINT id);

// The same from another module, e.g. a DLL that carries its own texts.
std::string LoadText(HMODULE module, UINT id);

// The string resource id, a printf format, filled with args. The format is
// checked against them first: one that does not take them (an edited %s, a
// missing conversion) is shown as it stands, followed by the arguments.
std::string FormatResource(UINT id, std::initializer_list<FormatArg> args);
std::string FormatResource(HMODULE module, UINT id, std::initializer_list<FormatArg> args);

} // namespace tolvane
