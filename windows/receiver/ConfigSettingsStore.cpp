#include "ConfigSettingsStore.h"

#include "Settings.h"

namespace tolvane {

std::string ConfigSettingsStore::Read(SettingKey key)
{
    return ReadSetting(key);
}

void ConfigSettingsStore::Write(SettingKey key, const std::string& value)
{
    WriteSetting(key, value);
}

} // namespace tolvane
