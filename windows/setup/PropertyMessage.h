// The message for installer properties that were refused, shared by the
// exe's /configure and the package's check before anything is installed.
#pragma once

#include "InstallerProperties.h"

#include <windows.h>

#include <string>

namespace tolvane {

// The text for parsed.problem, naming the word at fault and the file that
// was left alone, from the string table of module.
std::string PropertyMessage(HMODULE module, const ParsedProperties& parsed, const std::string& configPath);

} // namespace tolvane
