// What every command-line switch gives back: the exit code for the installer
// that ran it, and the lines to print for its log.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

struct SwitchResult {
    int exitCode = 0;               // 0 when done, else the system's error code
    std::vector<std::string> lines; // in the system code page, printed one a line
};

} // namespace tolvane
