#include "ConfigureCommand.h"

#include <cstdio>

namespace tolvane {

int RunConfigure(const std::string&, const std::string&, const std::vector<std::string>&)
{
    std::fprintf(stderr, "tolvaned: --configure is not built in yet\n");
    return 2;
}

} // namespace tolvane
