// Every command-line switch of tolvane.exe, a row with its handler. The
// composition root runs the row of the switch given and prints its lines;
// without a switch there is no row and the tray program runs.
#pragma once

#include "CommandSwitch.h"
#include "SwitchResult.h"

namespace tolvane {

// arguments: the command line as given, after the program's name.
using SwitchHandler = SwitchResult (*)(const CommandLine& line, const char* arguments);

struct SwitchRow {
    CommandSwitch request;
    SwitchHandler run;
};

// The row of request; nullptr for CommandSwitch::None.
const SwitchRow* FindSwitch(CommandSwitch request);

} // namespace tolvane
