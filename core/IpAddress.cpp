#include "IpAddress.h"

#include <cstdio>

namespace tolvane {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "%d" field: blanks, optional sign, digits. Only the low eight bits are
// kept, so arithmetic modulo 2^32 loses nothing and cannot overflow.
bool ReadField(const char*& p, std::uint32_t& value)
{
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    if (*p < '0' || *p > '9')
        return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return true;
}

} // namespace

std::string FormatSenderAddress(const std::uint8_t (&octets)[4])
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

std::array<std::uint8_t, 4> ParseDottedAddress(const char* text)
{
    std::array<std::uint8_t, 4> octets{0, 0, 0, 0};
    const char* p = text != nullptr ? text : "";
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i > 0 && *p++ != '.')
            break;
        std::uint32_t value = 0;
        if (!ReadField(p, value))
            break;
        octets[i] = static_cast<std::uint8_t>(value & 0xFF);
    }
    return octets;
}

} // namespace tolvane
