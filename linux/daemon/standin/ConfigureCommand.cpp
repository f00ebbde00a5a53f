#include "ConfigureCommand.h"

namespace tolvane {

int RunConfigure(const std::vector<std::string>&, const std::string&, const std::string&, std::string& message)
{
    message = "tolvaned: --configure is not built in yet";
    return kConfigureFailed;
}

} // namespace tolvane
