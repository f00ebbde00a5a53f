#include "AuditLine.h"

#include "FrameCheck.h"
#include "LogRow.h"

#include <cstdio>

namespace tolvane {

namespace {

// Trail bytes of code page 936 are 0x40 and above, so replacing these single
// bytes never breaks a double-byte character.
std::string OneLineCell(std::string cell)
{
    for (char& c : cell) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return cell;
}

const std::string* FindValue(const SettingValues& values, const std::string& key)
{
    for (const auto& [name, value] : values) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

} // namespace

std::string BuildAuditLine(const AuditRecord& record)
{
    return BuildLogLine({FormatLogTime(record.when), AuditEventName(record.event), OneLineCell(record.sender),
                         OneLineCell(record.identity), OneLineCell(record.details)});
}

std::string FrameIdentityText(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < kIdentityOffset + kIdentityLength)
        return {};
    std::string text;
    for (std::size_t i = kIdentityOffset; i < kIdentityOffset + kIdentityLength && data[i] != 0; ++i) {
        const std::uint8_t byte = data[i];
        if (byte > 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

std::string DescribeSettingChanges(const SettingValues& before, const SettingValues& after)
{
    SettingValues keys = after;
    for (const auto& entry : before) {
        if (FindValue(after, entry.first) == nullptr)
            keys.push_back({entry.first, {}});
    }
    std::string text;
    for (const auto& [key, unused] : keys) {
        const std::string* oldValue = FindValue(before, key);
        const std::string* newValue = FindValue(after, key);
        const std::string from = oldValue != nullptr ? *oldValue : std::string();
        const std::string to = newValue != nullptr ? *newValue : std::string();
        if (from == to)
            continue;
        if (!text.empty())
            text += "; ";
        text += key + ": " + from + " -> " + to;
    }
    return text;
}

} // namespace tolvane
