// What the installer's switches of tolvane.exe do: Config.ini from the
// package's properties with the autostart entry it asks for, the firewall
// rule, and the autostart entry's removal. Each gives its lines to print and
// an exit code, 0 when done, so that a failed step fails the installation.
#pragma once

#include "CommandSwitch.h"
#include "SwitchResult.h"

namespace tolvane {

// /configure NAME=VALUE...
SwitchResult RunConfigure(const CommandLine& line);
// /firewall-add [PORT]
SwitchResult RunFirewallAdd(const CommandLine& line);
// /firewall-remove
SwitchResult RunFirewallRemove();
// /autostart-remove
SwitchResult RunAutoStartRemove();

} // namespace tolvane
