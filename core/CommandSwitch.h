// The command-line switches an installer calls; the program itself runs
// without any.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

enum class CommandSwitch {
    None,               // no switch: run the agent
    RegisterEventLog,   // /register-eventlog
    UnregisterEventLog, // /unregister-eventlog
    Configure,          // /configure NAME=VALUE...: Config.ini from installer properties
    FirewallAdd,        // /firewall-add [PORT]: the inbound rule for the receive port
    FirewallRemove,     // /firewall-remove
    AutoStartRemove,    // /autostart-remove: the Run value, on removal
    Install,            // /install: register and start the service
    Uninstall,          // /uninstall: stop and remove the service
    Service,            // /service: what the service manager starts
    Unknown,            // anything else: refused, so that no installer waits on an agent
};

struct CommandLine {
    CommandSwitch request = CommandSwitch::None;
    std::vector<std::string> arguments; // the words after the switch
};

// The switch in the arguments (the command line without the program's name)
// and the words after it; case does not matter in the switch, '-' may stand
// for '/', blanks around words are ignored and double quotes group a word
// with blanks. A switch that takes no words is Unknown when words follow.
CommandLine ParseCommandLine(const char* arguments);

// ParseCommandLine(arguments).request.
CommandSwitch ParseCommandSwitch(const char* arguments);

} // namespace tolvane
