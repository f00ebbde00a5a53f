#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace tolvane {

// Enables the shutdown privilege and asks the system itself to power the
// machine off as a planned shutdown, closing running applications without
// asking them and without a grace period; the same in every role. With
// hybrid (HybridShutdown=1) it asks for a hybrid shutdown where the system
// has one (Windows 8 and later), falling back to the full shutdown: then
// fullInstead is called first with why (ERROR_OLD_WIN_VERSION before Windows
// 8, otherwise the system's refusal of the hybrid request), while the process
// surely still runs. The request is in the audit file, flushed, before it is
// made; a refusal by the system is recorded too. 0 when the system took the
// request, otherwise its error code (for instance a missing right). sender
// and frame: the command obeyed, named in the audit line (0 and empty when
// not known).
DWORD ShutdownComputer(DWORD sender, const std::vector<BYTE>& frame, bool hybrid,
                       const std::function<void(DWORD why)>& fullInstead);

} // namespace tolvane
