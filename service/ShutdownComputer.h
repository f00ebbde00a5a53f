#pragma once

#include <windows.h>

namespace tolvane {

// Enables the shutdown privilege and powers the machine off, closing running
// applications without asking them. 0 when the system took the request,
// otherwise its error code (for instance a missing right).
DWORD ShutdownComputer();

} // namespace tolvane
