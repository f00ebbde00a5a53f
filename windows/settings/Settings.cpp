#include "Settings.h"

#include "Config.h"

#include <cstring>
#include <vector>

namespace tolvane {

std::string ReadSetting(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    // The sender list is wider than the 49 characters every other value is cut to.
    const bool wide = row.kind == SettingKind::SenderList;
    std::vector<char> value(wide ? row.fieldSize : CONFIG_VALUE_SIZE, '\0');
    GetConfigString(row.key, value.data(), row.section, static_cast<int>(value.size()));
    return std::string(value.data(), ::strnlen(value.data(), row.fieldSize - 1));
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
