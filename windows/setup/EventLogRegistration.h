// The registration of the Event Log source "Tolvane": the key that tells the
// Event Viewer where the texts of its events are (the message table of this
// exe). Events are written without it too, but shown without their texts.
#pragma once

#include "SystemNames.h"

namespace tolvane {

// Writes HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Tolvane
// with EventMessageFile = the running exe and TypesSupported = error, warning
// and information. Needs administrator rights. Returns the registry status
// (ERROR_SUCCESS = 0 when done).
long RegisterEventLogSource();

// Removes that key; ERROR_SUCCESS also when it was not there.
long UnregisterEventLogSource();

} // namespace tolvane
