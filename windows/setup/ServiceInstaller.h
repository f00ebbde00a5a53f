// What /install and /uninstall do: register the service with the service
// manager (and the Event Log source) and start it, or stop and remove both.
#pragma once

#include "SwitchResult.h"

#include <windows.h>

namespace tolvane {

// Registers "Tolvane" as an automatic LocalSystem service that runs this exe
// with /service (an existing one is pointed at this exe again) and starts it.
SwitchResult InstallService();

// Sets what the service manager does when the service ends without being
// stopped (a crash, a kill, an exit with an error): start it again after
// 5 s, again after 5 s, then every minute, counting afresh after a day. 0,
// or the error of the call that failed, named in step.
DWORD SetRecoveryActions(SC_HANDLE service, const char*& step);

// Stops and deletes the service and removes the Event Log source; done too
// when there was no service.
SwitchResult UninstallService();

} // namespace tolvane
