#pragma once

#include <windows.h>

#include <string>

namespace tolvane {

// The system's text for an error code (GetLastError, WSAGetLastError), in the
// system code page and without its line break, followed by the code in
// parentheses: "Address already in use. (10048)". Just the code when the
// system has no text for it.
std::string SystemErrorText(DWORD error);

} // namespace tolvane
