#include "Settings.h"

#include "Config.h"

#include <cstring>

namespace tolvane {

std::string ReadSetting(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    char value[CONFIG_VALUE_SIZE] = "";
    GetConfigString(row.key, value, row.section);
    return std::string(value, ::strnlen(value, row.fieldSize - 1));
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
