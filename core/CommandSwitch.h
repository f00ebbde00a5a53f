// The command-line switches an installer calls; the program itself runs
// without any.
#pragma once

namespace tolvane {

enum class CommandSwitch {
    None,               // no switch: run the agent
    RegisterEventLog,   // /register-eventlog
    UnregisterEventLog, // /unregister-eventlog
    Install,            // /install: register and start the service
    Uninstall,          // /uninstall: stop and remove the service
    Service,            // /service: what the service manager starts
    Unknown,            // something else: run the agent, as before switches existed
};

// The switch in the arguments (the command line without the program's name);
// case does not matter, '-' may stand for '/', blanks around it are ignored.
CommandSwitch ParseCommandSwitch(const char* arguments);

} // namespace tolvane
