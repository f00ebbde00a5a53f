#include "CommandSwitch.h"

#include <cctype>

namespace tolvane {

namespace {

struct SwitchName {
    const char* name;
    CommandSwitch request;
    bool takesWords;
};

constexpr SwitchName kSwitches[] = {
    {"/register-eventlog", CommandSwitch::RegisterEventLog, false},
    {"/unregister-eventlog", CommandSwitch::UnregisterEventLog, false},
    {"/configure", CommandSwitch::Configure, true},
    {"/firewall-add", CommandSwitch::FirewallAdd, true},
    {"/firewall-remove", CommandSwitch::FirewallRemove, false},
    {"/autostart-remove", CommandSwitch::AutoStartRemove, false},
    {"/install", CommandSwitch::Install, false},
    {"/uninstall", CommandSwitch::Uninstall, false},
    {"/service", CommandSwitch::Service, false},
};

std::vector<std::string> SplitWords(const char* text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '"') {
            quoted = !quoted;
            inWord = true; // "" is an empty word
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

} // namespace

CommandLine ParseCommandLine(const char* arguments)
{
    CommandLine line;
    if (arguments == nullptr)
        return line;
    std::vector<std::string> words = SplitWords(arguments);
    if (words.empty())
        return line;
    std::string name = words.front();
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!name.empty() && name[0] == '-')
        name[0] = '/';
    line.request = CommandSwitch::Unknown;
    line.arguments.assign(words.begin() + 1, words.end());
    for (const auto& known : kSwitches) {
        if (name == known.name && (known.takesWords || line.arguments.empty()))
            line.request = known.request;
    }
    return line;
}

CommandSwitch ParseCommandSwitch(const char* arguments)
{
    return ParseCommandLine(arguments).request;
}

} // namespace tolvane
