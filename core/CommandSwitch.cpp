#include "CommandSwitch.h"

#include <cctype>
#include <string>

namespace tolvane {

CommandSwitch ParseCommandSwitch(const char* arguments)
{
    if (arguments == nullptr)
        return CommandSwitch::None;
    std::string text(arguments);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return CommandSwitch::None;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text[0] == '-')
        text[0] = '/';
    if (text == "/register-eventlog")
        return CommandSwitch::RegisterEventLog;
    if (text == "/unregister-eventlog")
        return CommandSwitch::UnregisterEventLog;
    if (text == "/install")
        return CommandSwitch::Install;
    if (text == "/uninstall")
        return CommandSwitch::Uninstall;
    if (text == "/service")
        return CommandSwitch::Service;
    return CommandSwitch::Unknown;
}

} // namespace tolvane
