#pragma once

#include <windows.h>

namespace tolvane {

// Enables the shutdown privilege and powers the machine off as a planned
// shutdown, closing running applications without asking them. The request is
// in the audit file, flushed, before it is made; a refusal by the system is
// recorded too. 0 when the system took the request, otherwise its error code
// (for instance a missing right).
DWORD ShutdownComputer();

} // namespace tolvane
