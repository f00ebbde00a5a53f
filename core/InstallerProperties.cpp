#include "InstallerProperties.h"

#include "PortSetting.h"
#include "SenderAllowList.h"

#include <algorithm>
#include <cctype>

namespace tolvane {

namespace {

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Checks a given value by the kind of its key; a good one is left as it is
// to be written. why gets the reason where the problem alone does not say it.
PropertyProblem CheckValue(SettingKey setting, std::string& value, std::string& why)
{
    switch (SettingRowOf(setting).kind) {
    case SettingKind::SenderList: {
        const ParsedSenderList list = ParseSenderList(value);
        if (!list.Ok()) {
            why = SenderListProblemText(list);
            return PropertyProblem::BadSenderList;
        }
        // Separators alone would be written as a list that lets anyone through.
        if (list.AnySender()) {
            ParsedSenderList empty;
            empty.problem = SenderListProblem::NotAddress;
            empty.entry = value;
            why = SenderListProblemText(empty);
            return PropertyProblem::BadSenderList;
        }
        value = list.Canonical(); // as every reader takes it
        return PropertyProblem::Ok;
    }
    case SettingKind::Identity:
        return AllDigits(value) && value.size() <= 10 ? PropertyProblem::Ok : PropertyProblem::BadCentralId;
    case SettingKind::Port:
        if (!IsPortPropertyValue(value))
            return PropertyProblem::BadPort;
        value = std::to_string(*ParsePortSetting(value.c_str())); // "08001" is written as the receiver reads it
        return PropertyProblem::Ok;
    default:
        return value == "0" || value == "1" ? PropertyProblem::Ok : PropertyProblem::BadSwitch;
    }
}

} // namespace

const std::vector<InstallerProperty>& InstallerProperties()
{
    static const std::vector<InstallerProperty> table = {
        {"CENTRALID", SettingKey::CentralID}, {"PORT", SettingKey::MulticastRecvPort},
        {"ENABLE", SettingKey::Enable},       {"AUTOSHUTDOWN", SettingKey::AutoShutDown},
        {"AUTOSTART", SettingKey::AutoStart}, {"ALLOWEDSENDERS", SettingKey::AllowedSenders},
        {"WAKEONLAN", SettingKey::WakeOnLan}, {"HYBRIDSHUTDOWN", SettingKey::HybridShutdown},
    };
    return table;
}

bool IsPortPropertyValue(const std::string& text)
{
    // Digits only, five at most: the installer writes a plain port, whatever a reader would forgive.
    return AllDigits(text) && text.size() <= 5 && ParsePortSetting(text.c_str()).has_value();
}

ParsedProperties ParseInstallerProperties(const std::vector<std::string>& words)
{
    ParsedProperties parsed;
    auto refuse = [&parsed](PropertyProblem problem, const std::string& word) {
        parsed.problem = problem;
        parsed.word = word;
        parsed.given.clear();
        return parsed;
    };
    std::vector<std::string> seen;
    for (const std::string& word : words) {
        const auto equals = word.find('=');
        if (equals == std::string::npos || equals == 0)
            return refuse(PropertyProblem::NotNameValue, word);
        const std::string name = Upper(word.substr(0, equals));
        const auto& table = InstallerProperties();
        const auto property =
            std::find_if(table.begin(), table.end(), [&name](const InstallerProperty& p) { return name == p.name; });
        if (property == table.end())
            return refuse(PropertyProblem::UnknownName, word);
        // Twice, even once empty, means the command line was not the installer's.
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            return refuse(PropertyProblem::GivenTwice, word);
        seen.push_back(name);
        std::string value = word.substr(equals + 1);
        if (value.empty())
            continue;
        std::string why;
        const PropertyProblem problem = CheckValue(property->setting, value, why);
        if (problem != PropertyProblem::Ok) {
            refuse(problem, word);
            parsed.why = why;
            return parsed;
        }
        parsed.given.push_back({&*property, value});
    }
    return parsed;
}

std::vector<ConfigWrite> PlanConfigWrites(const std::vector<PropertyAssignment>& given,
                                          const std::function<std::string(const char*, const char*)>& current)
{
    std::vector<ConfigWrite> writes;
    for (const auto& property : InstallerProperties()) {
        const SettingRow& row = SettingRowOf(property.setting);
        const auto value = std::find_if(given.begin(), given.end(),
                                        [&property](const PropertyAssignment& a) { return a.property == &property; });
        if (value != given.end())
            writes.push_back({row.section, row.key, value->value});
        else if (row.initial != nullptr && current(row.section, row.key).empty())
            writes.push_back({row.section, row.key, row.initial});
    }
    return writes;
}

} // namespace tolvane
