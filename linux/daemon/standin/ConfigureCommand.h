// Stand-in for linux/common/ConfigureCommand.h (helper A): same declarations.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

int RunConfigure(const std::vector<std::string>& words, const std::string& configPath, const std::string& autostartPath,
                 std::string& message);

inline constexpr int kConfigureRefused = 2; // bad input: nothing written
inline constexpr int kConfigureFailed = 1;  // a file could not be written

} // namespace tolvane
