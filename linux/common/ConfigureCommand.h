// tolvaned --configure NAME=VALUE...: Config.ini from the package's values,
// with the checks and file rules of the Windows /configure, and the tray's
// autostart entry switched as AutoStart then says.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

// Every word is checked before anything is written: a refused set writes
// nothing and gives kConfigureRefused. Otherwise the given values and the
// initial value of each missing key go into the file in one atomic write,
// every other byte kept; then the autostart entry at autostartPath follows
// AutoStart as the file holds it (1 on, anything else off: Hidden=true); a
// missing entry stays missing. message gets the lines to show, one per line.
// Returns 0 when done.
int RunConfigure(const std::vector<std::string>& words, const std::string& configPath, const std::string& autostartPath,
                 std::string& message);

inline constexpr int kConfigureRefused = 2; // bad input: nothing written
inline constexpr int kConfigureFailed = 1;  // a file could not be written

} // namespace tolvane
