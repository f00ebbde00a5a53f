// Builds shutdown frames the way a central-control unit sends them; used by the
// room simulator and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct FrameLayout {
    std::string identity;              // 1 to 10 decimal digits, zero-padded to 10 bytes
    std::uint8_t command = 0x24;       // CMD_SHUTDOWN
    std::size_t payload = 0;           // extra bytes between the identity and the checksum
    std::optional<std::size_t> length; // total length; overrides payload (may be under 17)
    bool badChecksum = false;          // store the checksum plus one
};

std::vector<std::uint8_t> BuildFrame(const FrameLayout& layout);

// True for 1 to 10 decimal digits.
bool IsValidIdentity(const std::string& identity);

} // namespace tolvane
