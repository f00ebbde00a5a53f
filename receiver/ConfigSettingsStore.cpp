/*
 * Finds a setting's row through SettingRowOf and passes its names to the Config functions; Write
 * passes no section.
 */
#include "ConfigSettingsStore.h"

#include "Config.h"

namespace tolvane {

std::string ConfigSettingsStore::Read(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    char value[CONFIG_VALUE_SIZE] = "";
    return GetConfigString(row.key, value, row.section);
}

void ConfigSettingsStore::Write(SettingKey key, const std::string& value)
{
    SetConfigString(value.c_str(), SettingRowOf(key).key);
}

} // namespace tolvane
