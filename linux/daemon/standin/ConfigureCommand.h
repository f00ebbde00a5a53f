// Stand-in for linux/common/ConfigureCommand.h (helper A).
#pragma once

#include <string>
#include <vector>

namespace tolvane {

// tolvaned --configure NAME=VALUE...: the exit status; one line on stderr when
// the words are refused, and then nothing is written.
int RunConfigure(const std::string& configPath, const std::string& autostartPath,
                 const std::vector<std::string>& words);

} // namespace tolvane
