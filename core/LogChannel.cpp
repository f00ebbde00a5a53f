#include "LogChannel.h"

#include "LogEntry.h"

#include <cstdint>
#include <utility>

namespace tolvane {

void LogChannel::Text(const std::string& text)
{
    // The row reads the text up to its zero or 512 bytes, whichever comes first.
    std::string capped = text.substr(0, kLogMaxLength);
    const auto length = static_cast<std::uint32_t>(capped.size());
    Entry({std::move(capped), PackLogParam(length, 0)});
}

void LogChannel::Frame(const char* data, int length)
{
    const auto shown = CapLogLength(length > 0 ? static_cast<std::uint32_t>(length) : 0);
    Entry({std::string(data, shown), PackLogParam(shown, LOG_FRAME | LOG_RECEIVED)});
}

} // namespace tolvane
