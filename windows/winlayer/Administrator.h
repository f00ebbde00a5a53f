// Whether this process has the rights of the Administrators group.
#pragma once

namespace tolvane {

// True when the process token holds the Administrators group enabled: an
// administrator's program that was started without elevation holds it for
// denial only and gets false, as it cannot write Program Files either.
bool RunsAsAdministrator();

} // namespace tolvane
