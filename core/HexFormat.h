#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

// Each byte as two uppercase hex digits and a space: {0x24, 0x0A} -> "24 0A ".
std::string FormatHex(const std::uint8_t* data, std::size_t length);

} // namespace tolvane
