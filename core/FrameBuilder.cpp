#include "FrameBuilder.h"

#include "FrameCheck.h"

namespace tolvane {

bool IsValidIdentity(const std::string& identity)
{
    if (identity.empty() || identity.size() > kIdentityLength)
        return false;
    for (char c : identity)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::vector<std::uint8_t> BuildFrame(const FrameLayout& layout)
{
    const std::size_t length = layout.length ? *layout.length : kMinFrameLength + layout.payload;
    std::size_t full = length < kMinFrameLength ? kMinFrameLength : length;
    std::vector<std::uint8_t> frame(full, 0);
    frame[0] = 0xA5; // the four leading bytes are not examined; a fixed marker reads well in the log
    frame[1] = 0x5A;
    frame[2] = static_cast<std::uint8_t>(full >> 8);
    frame[3] = static_cast<std::uint8_t>(full);
    frame[4] = layout.command;
    for (std::size_t i = 0; i < layout.identity.size() && i < kIdentityLength; ++i)
        frame[kIdentityOffset + i] = static_cast<std::uint8_t>(layout.identity[i]);
    for (std::size_t i = kIdentityOffset + kIdentityLength; i + 2 < full; ++i)
        frame[i] = static_cast<std::uint8_t>(i); // payload: a counting pattern
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i + 2 < full; ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame[full - 2] = static_cast<std::uint8_t>(layout.badChecksum ? sum + 1 : sum);
    frame[full - 1] = 0x0D;
    frame.resize(length); // a short frame is the start of a whole one
    return frame;
}

} // namespace tolvane
