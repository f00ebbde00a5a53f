#include "AuditRotation.h"

namespace tolvane {

std::uint64_t AuditCapFromSetting(const char* text)
{
    if (text == nullptr)
        return kDefaultAuditCap;
    while (*text == ' ' || *text == '\t')
        ++text;
    std::uint64_t value = 0;
    const char* digits = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<std::uint64_t>(*text - '0');
        if (value > (std::uint64_t{1} << 40)) // far beyond any sensible log; also stops overflow
            return kDefaultAuditCap;
    }
    const bool none = text == digits;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (none || *text != '\0' || value == 0)
        return kDefaultAuditCap;
    return value;
}

bool ShouldRotate(std::uint64_t fileSize, std::uint64_t lineSize, std::uint64_t cap)
{
    return fileSize > 0 && fileSize + lineSize > cap;
}

} // namespace tolvane
