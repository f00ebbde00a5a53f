#include "InstallerSwitch.h"

#include "AutoStart.h"
#include "Config.h"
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
#include <optional>

namespace tolvane {

namespace {

// The resource text with up to two strings put in.
std::string Format(UINT id, const std::string& first = "", const std::string& second = "")
{
    char text[1024];
    std::snprintf(text, sizeof text, LoadText(id).c_str(), first.c_str(), second.c_str());
    return text;
}

std::string ConfigPath()
{
    char path[MAX_PATH];
    GetConfigPath(path, sizeof path);
    return path;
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
    auto current = [](const char* section, const char* key) {
        char value[CONFIG_VALUE_SIZE];
        return std::string(GetConfigString(key, value, section));
    };
    std::string written;
    for (const ConfigWrite& write : PlanConfigWrites(parsed.given, current)) {
        if (!WriteConfigValue(write.section, write.key, write.value.c_str())) {
            const DWORD error = ::GetLastError();
            print(Format(IDS_SETUP_WRITE_FAILED, ConfigPath(), SystemErrorText(error)));
            return error != ERROR_SUCCESS ? static_cast<int>(error) : ERROR_WRITE_FAULT;
        }
        written += (written.empty() ? "" : "; ") + std::string(write.key) + "=" + write.value;
    }
    print(Format(IDS_SETUP_CONFIGURED, ConfigPath(), written.empty() ? LoadText(IDS_AUDIT_NO_CHANGE) : written));

    const bool autoStart = ReadSwitch(SettingKey::AutoStart);
    const long status = SetAutoStart(autoStart ? 1 : 0);
    if (status != ERROR_SUCCESS && !(!autoStart && status == ERROR_FILE_NOT_FOUND)) {
        print(Format(IDS_SETUP_AUTOSTART_FAILED, SystemErrorText(static_cast<DWORD>(status))));
        return static_cast<int>(status);
    }
    print(LoadText(autoStart ? IDS_SETUP_AUTOSTART_ON : IDS_SETUP_AUTOSTART_OFF));
    return 0;
}

int PrintFirewallFailure(HRESULT result, PrintLine print)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    print(Format(IDS_FIREWALL_FAILED, code, SystemErrorText(static_cast<DWORD>(result))));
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
        print(Format(IDS_FIREWALL_BAD_PORT, portText, ConfigPath()));
        return ERROR_INVALID_PARAMETER;
    }
    const HRESULT result = AddFirewallRule(*port);
    if (FAILED(result))
        return PrintFirewallFailure(result, print);
    char program[MAX_PATH] = "";
    ::GetModuleFileNameA(nullptr, program, sizeof program);
    print(Format(IDS_FIREWALL_ADDED, std::to_string(*port), program));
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
        print(Format(IDS_SETUP_AUTOSTART_FAILED, SystemErrorText(static_cast<DWORD>(status))));
        return static_cast<int>(status);
    }
    print(LoadText(IDS_SETUP_AUTOSTART_OFF));
    return 0;
}

} // namespace

bool IsInstallerSwitch(CommandSwitch request)
{
    return request == CommandSwitch::Configure || request == CommandSwitch::FirewallAdd ||
           request == CommandSwitch::FirewallRemove || request == CommandSwitch::AutoStartRemove;
}

int RunInstallerSwitch(const CommandLine& line, PrintLine print)
{
    switch (line.request) {
    case CommandSwitch::Configure:
        return Configure(line, print);
    case CommandSwitch::FirewallAdd:
        return FirewallAdd(line, print);
    case CommandSwitch::FirewallRemove:
        return FirewallRemove(print);
    case CommandSwitch::AutoStartRemove:
        return AutoStartRemove(print);
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace tolvane
