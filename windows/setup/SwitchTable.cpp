#include "SwitchTable.h"

#include "EventLogRegistration.h"
#include "InstallerSwitch.h"
#include "ResourceText.h"
#include "ServiceHost.h"
#include "ServiceInstaller.h"
#include "SystemError.h"
#include "resource.h"

#include <windows.h>

namespace tolvane {

namespace {

// Registers or removes the Event Log source; the exit code is 0 when done,
// else the registry's error.
SwitchResult EventLogSwitch(bool registering)
{
    const long status = registering ? RegisterEventLogSource() : UnregisterEventLogSource();
    if (status == ERROR_SUCCESS)
        return {0, {LoadText(registering ? IDS_EVENTLOG_REGISTERED : IDS_EVENTLOG_UNREGISTERED)}};
    return {static_cast<int>(status),
            {FormatResource(IDS_EVENTLOG_REGISTER_FAILED, {status, SystemErrorText(static_cast<DWORD>(status))})}};
}

SwitchResult RegisterEventLog(const CommandLine&, const char*)
{
    return EventLogSwitch(true);
}

SwitchResult UnregisterEventLog(const CommandLine&, const char*)
{
    return EventLogSwitch(false);
}

SwitchResult Install(const CommandLine&, const char*)
{
    return InstallService();
}

SwitchResult Uninstall(const CommandLine&, const char*)
{
    return UninstallService();
}

SwitchResult Configure(const CommandLine& line, const char*)
{
    return RunConfigure(line);
}

SwitchResult FirewallAdd(const CommandLine& line, const char*)
{
    return RunFirewallAdd(line);
}

SwitchResult FirewallRemove(const CommandLine&, const char*)
{
    return RunFirewallRemove();
}

SwitchResult AutoStartRemove(const CommandLine&, const char*)
{
    return RunAutoStartRemove();
}

// Hands the thread to the service manager. Run by hand, the dispatcher cannot
// reach the service manager and fails at once: say so rather than end silently.
SwitchResult Service(const CommandLine&, const char*)
{
    const DWORD status = CServiceHost::Run();
    SwitchResult result{static_cast<int>(status), {}};
    if (status == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
        result.lines.push_back(LoadText(IDS_SERVICE_BY_HAND));
    return result;
}

// An installer that runs a switch this version does not know must get an
// answer, not an agent that never ends.
SwitchResult Unknown(const CommandLine&, const char* arguments)
{
    return {ERROR_INVALID_PARAMETER, {FormatResource(IDS_UNKNOWN_SWITCH, {arguments})}};
}

constexpr SwitchRow kRows[] = {
    {CommandSwitch::RegisterEventLog, RegisterEventLog},
    {CommandSwitch::UnregisterEventLog, UnregisterEventLog},
    {CommandSwitch::Configure, Configure},
    {CommandSwitch::FirewallAdd, FirewallAdd},
    {CommandSwitch::FirewallRemove, FirewallRemove},
    {CommandSwitch::AutoStartRemove, AutoStartRemove},
    {CommandSwitch::Install, Install},
    {CommandSwitch::Uninstall, Uninstall},
    {CommandSwitch::Service, Service},
    {CommandSwitch::Unknown, Unknown},
};

} // namespace

const SwitchRow* FindSwitch(CommandSwitch request)
{
    for (const SwitchRow& row : kRows)
        if (row.request == request)
            return &row;
    return nullptr;
}

} // namespace tolvane
