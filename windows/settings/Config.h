// The settings file Config.ini beside the executable.
#pragma once

#include "SettingsTable.h"

#include <string>

namespace tolvane {

inline constexpr int CONFIG_VALUE_SIZE = 50; // a value is at most 49 characters

// Reads key in section into value (size bytes at least); empty text when the
// file, section or key is missing. Returns value.
char* GetConfigString(const char* key, char* value, const char* section, int size = CONFIG_VALUE_SIZE);

// Writes key=value into section SYSTEM, creating the file, section and key as
// needed. Returns value; ok, when given, tells whether the write succeeded.
const char* SetConfigString(const char* value, const char* key, bool* ok = nullptr);

// Writes key=value into any section. Only the installer's switch writes
// outside SYSTEM: the agent itself never changes COMM. True when written.
bool WriteConfigValue(const char* section, const char* key, const char* value);

// Whether this user may write Config.ini: the file opens for writing, or,
// when there is none yet, one could be made in its folder. In Program Files
// only administrators can.
bool CanWriteConfig();

// The full path of Config.ini beside the running executable, whatever its
// length; empty when the executable's own path cannot be had.
std::string ConfigFilePath();

// ConfigFilePath into path; empty text when it does not fit, never cut.
void GetConfigPath(char* path, int size);

} // namespace tolvane
