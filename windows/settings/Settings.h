// Config.ini by key: each value read and written as its row of the settings
// table says, over GetConfigString and the writers of Config.h.
#pragma once

#include "SettingsTable.h"

#include <string>

namespace tolvane {

// The key's text cut to its field; empty when the file or key is missing.
std::string ReadSetting(SettingKey key);

// value, as found in the file, cut as ReadSetting cuts the key's text.
std::string CutSetting(SettingKey key, std::string value);

// A switch as every part of the program reads it (SwitchIsOn).
bool ReadSwitch(SettingKey key);

// Writes the key into its section, creating the file and section as needed.
// True when written.
bool WriteSetting(SettingKey key, const std::string& value);

} // namespace tolvane
