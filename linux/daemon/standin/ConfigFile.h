// Stand-in for linux/common/ConfigFile.h (helper A): same declarations.
#pragma once

#include "IniFile.h"

#include <string>

namespace tolvane {

IniFile ReadConfigFile(const std::string& path);
bool WriteConfigFile(const std::string& path, const IniFile& file, std::string& error);

} // namespace tolvane
