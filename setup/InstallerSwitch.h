// What the installer's switches of tolvane.exe do: Config.ini from the
// package's properties with the autostart entry it asks for, the firewall
// rule, and the autostart entry's removal. Each prints one result and returns
// an exit code, 0 when done, so that a failed step fails the installation.
#pragma once

#include "CommandSwitch.h"

#include <string>

namespace tolvane {

using PrintLine = void (*)(const std::string& text);

// True for the switches RunInstallerSwitch handles.
bool IsInstallerSwitch(CommandSwitch request);

int RunInstallerSwitch(const CommandLine& line, PrintLine print);

} // namespace tolvane
