#include "Settings.h"

#include "Config.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

// The bytes a read of row's key gets at most, with the terminating zero.
std::size_t ReadSize(const SettingRow& row)
{
    // The sender list is wider than the 49 characters every other value is cut to.
    return row.kind == SettingKind::SenderList ? row.fieldSize : CONFIG_VALUE_SIZE;
}

} // namespace

std::string ReadSetting(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    std::vector<char> value(ReadSize(row), '\0');
    GetConfigString(row.key, value.data(), row.section, static_cast<int>(value.size()));
    return CutSetting(key, std::string(value.data()));
}

std::string CutSetting(SettingKey key, std::string value)
{
    const SettingRow& row = SettingRowOf(key);
    value.resize(::strnlen(value.c_str(), std::min(ReadSize(row), row.fieldSize) - 1));
    return value;
}

bool ReadSwitch(SettingKey key)
{
    return SwitchIsOn(key, ReadSetting(key));
}

bool WriteSetting(SettingKey key, const std::string& value)
{
    const SettingRow& row = SettingRowOf(key);
    // The agent itself writes SYSTEM only; the installer's switch also COMM.
    if (std::strcmp(row.section, SECTION_SYSTEM) != 0)
        return WriteConfigValue(row.section, row.key, value.c_str());
    bool ok = false;
    SetConfigString(value.c_str(), row.key, &ok);
    return ok;
}

} // namespace tolvane
