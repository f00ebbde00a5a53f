// The system's own words for an error code, in the system code page.
#pragma once

#include <windows.h>

#include <string>

namespace tolvane {

// The message of FormatMessage without its trailing line break; the number
// alone when the system has no text for it.
std::string SystemErrorText(DWORD error);

} // namespace tolvane
