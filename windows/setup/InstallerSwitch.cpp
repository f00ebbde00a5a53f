#include "InstallerSwitch.h"

#include "AutoStart.h"
#include "Config.h"
#include "ConfigLock.h"
#include "ExePath.h"
#include "FirewallRule.h"
#include "InstallerProperties.h"
#include "PortSetting.h"
#include "PropertyMessage.h"
#include "ResourceText.h"
#include "Settings.h"
#include "SystemError.h"
#include "resource.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace tolvane {

namespace {

// Adds a line to the result being made.
using PrintLine = const std::function<void(const std::string& text)>&;

std::string ConfigPath()
{
    return ConfigFilePath();
}

int PrintFirewallFailure(HRESULT result, PrintLine print);

// A firewall rule that is there moves to a port given: left on the old one,
// it would let the unit's frames be dropped on the new.
int FollowPort(const std::vector<PropertyAssignment>& given, PrintLine print)
{
    for (const PropertyAssignment& assignment : given) {
        if (assignment.property->setting != SettingKey::MulticastRecvPort || !FirewallRuleExists())
            continue;
        const std::optional<std::uint16_t> port = ParsePortSetting(assignment.value.c_str());
        if (!port)
            continue;
        const HRESULT result = AddFirewallRule(*port);
        if (FAILED(result))
            return PrintFirewallFailure(result, print);
        print(FormatResource(IDS_FIREWALL_ADDED, {std::to_string(*port), ExePath()}));
    }
    return 0;
}

// Every value is checked before the first is written: a refused set leaves
// the file as it was. Then the autostart entry follows AutoStart as the file
// holds it, read as the settings form shows it: 1 is on, anything else off.
int Configure(const CommandLine& line, PrintLine print)
{
    const ParsedProperties parsed = ParseInstallerProperties(line.arguments);
    if (parsed.problem != PropertyProblem::Ok) {
        print(PropertyMessage(::GetModuleHandleA(nullptr), parsed, ConfigPath()));
        return ERROR_INVALID_PARAMETER;
    }
    // From the read of the current values to the last write: the receiver
    // storing CentralIP meanwhile would otherwise be undone, or undo this.
    std::optional<ConfigLock> turn(std::in_place, ConfigPath());
    auto current = [](const char* section, const char* key) {
        char value[CONFIG_VALUE_SIZE];
        return std::string(GetConfigString(key, value, section));
    };
    std::string written;
    for (const ConfigWrite& write : PlanConfigWrites(parsed.given, current)) {
        if (!WriteConfigValue(write.section, write.key, write.value.c_str())) {
            const DWORD error = ::GetLastError();
            print(FormatResource(IDS_SETUP_WRITE_FAILED, {ConfigPath(), SystemErrorText(error)}));
            return error != ERROR_SUCCESS ? static_cast<int>(error) : ERROR_WRITE_FAULT;
        }
        written += (written.empty() ? "" : "; ") + std::string(write.key) + "=" + write.value;
    }
    turn.reset();
    print(FormatResource(IDS_SETUP_CONFIGURED,
                         {ConfigPath(), written.empty() ? LoadText(IDS_AUDIT_NO_CHANGE) : written}));

    const bool autoStart = ReadSwitch(SettingKey::AutoStart);
    const long status = SetAutoStart(autoStart ? 1 : 0);
    if (status != ERROR_SUCCESS && !(!autoStart && status == ERROR_FILE_NOT_FOUND)) {
        print(FormatResource(IDS_SETUP_AUTOSTART_FAILED, {SystemErrorText(static_cast<DWORD>(status))}));
        return static_cast<int>(status);
    }
    print(LoadText(autoStart ? IDS_SETUP_AUTOSTART_ON : IDS_SETUP_AUTOSTART_OFF));
    return FollowPort(parsed.given, print);
}

int PrintFirewallFailure(HRESULT result, PrintLine print)
{
    if (result == kBlockRuleLeft) {
        print(FormatResource(IDS_FIREWALL_BLOCK_LEFT, {ExePath()}));
        return static_cast<int>(result);
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    print(FormatResource(IDS_FIREWALL_FAILED, {code, SystemErrorText(static_cast<DWORD>(result))}));
    return static_cast<int>(result);
}

// The port given, else the one Config.ini holds: the installer adds the rule
// after writing the file, so an upgrade without PORT keeps the admin's port.
// A stored port is read as the receiver reads it, so the rule opens the port
// it listens on; a given one must be as plain as a PORT property.
int FirewallAdd(const CommandLine& line, PrintLine print)
{
    std::string portText;
    std::optional<std::uint16_t> port;
    if (line.arguments.size() == 1) {
        portText = line.arguments[0];
        if (IsPortPropertyValue(portText))
            port = ParsePortSetting(portText.c_str());
    } else if (line.arguments.empty()) {
        portText = ReadSetting(SettingKey::MulticastRecvPort);
        port = ParsePortSetting(portText.c_str());
    }
    if (!port) {
        print(FormatResource(IDS_FIREWALL_BAD_PORT, {portText, ConfigPath()}));
        return ERROR_INVALID_PARAMETER;
    }
    const HRESULT result = AddFirewallRule(*port);
    if (FAILED(result))
        return PrintFirewallFailure(result, print);
    print(FormatResource(IDS_FIREWALL_ADDED, {std::to_string(*port), ExePath()}));
    return 0;
}

int FirewallRemove(PrintLine print)
{
    const HRESULT result = RemoveFirewallRule();
    if (FAILED(result))
        return PrintFirewallFailure(result, print);
    print(LoadText(IDS_FIREWALL_REMOVED));
    return 0;
}

int AutoStartRemove(PrintLine print)
{
    const long status = SetAutoStart(0);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        print(FormatResource(IDS_SETUP_AUTOSTART_FAILED, {SystemErrorText(static_cast<DWORD>(status))}));
        return static_cast<int>(status);
    }
    print(LoadText(IDS_SETUP_AUTOSTART_OFF));
    return 0;
}

// The lines a step printed, with its exit code.
template <typename Step> SwitchResult Collect(Step step)
{
    SwitchResult result;
    result.exitCode = step([&result](const std::string& text) { result.lines.push_back(text); });
    return result;
}

} // namespace

SwitchResult RunConfigure(const CommandLine& line)
{
    return Collect([&line](PrintLine print) { return Configure(line, print); });
}

SwitchResult RunFirewallAdd(const CommandLine& line)
{
    return Collect([&line](PrintLine print) { return FirewallAdd(line, print); });
}

SwitchResult RunFirewallRemove()
{
    return Collect([](PrintLine print) { return FirewallRemove(print); });
}

SwitchResult RunAutoStartRemove()
{
    return Collect([](PrintLine print) { return AutoStartRemove(print); });
}

} // namespace tolvane
