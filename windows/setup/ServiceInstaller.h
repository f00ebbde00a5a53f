// What /install and /uninstall do: register the service with the service
// manager (and the Event Log source) and start it, or stop and remove both.
#pragma once

#include "SwitchResult.h"

namespace tolvane {

// Registers "Tolvane" as an automatic LocalSystem service that runs this exe
// with /service (an existing one is pointed at this exe again) and starts it.
SwitchResult InstallService();

// Stops and deletes the service and removes the Event Log source; done too
// when there was no service.
SwitchResult UninstallService();

} // namespace tolvane
