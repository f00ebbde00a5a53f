#pragma once

namespace tolvane {

// Enables the shutdown privilege and powers the machine off, closing running
// applications without asking them. Failures pass silently; always 0.
int ShutdownComputer();

} // namespace tolvane
