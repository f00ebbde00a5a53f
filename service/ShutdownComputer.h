#pragma once

namespace tolvane {

// Enables the shutdown privilege and powers the machine off as a planned
// shutdown, closing running applications without asking them. The request is
// in the audit file, flushed, before it is made; a refusal by the system is
// recorded too. Always 0.
int ShutdownComputer();

} // namespace tolvane
