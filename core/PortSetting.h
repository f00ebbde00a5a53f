#pragma once

#include <cstdint>
#include <optional>

namespace tolvane {

// The UDP port a settings value names: decimal digits only (blanks around
// them allowed), 1 to 65535. Anything else is no port at all, never a port
// the text happens to wrap around to.
std::optional<std::uint16_t> ParsePortSetting(const char* text);

} // namespace tolvane
