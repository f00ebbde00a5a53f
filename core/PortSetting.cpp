/*
 * Reads a port number in one pass over the text, and gives nothing unless the whole text is one
 * number with blanks at its ends.
 */
#include "PortSetting.h"

namespace tolvane {

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

std::optional<std::uint16_t> ParsePortSetting(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    while (IsBlank(*text))
        ++text;
    unsigned long value = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<unsigned long>(*text - '0');
        // Tested after each digit, so value stays below 655360 and cannot overflow however long
        // the text is.
        if (value > 65535)
            return std::nullopt;
        digits = true;
    }
    while (IsBlank(*text))
        ++text;
    if (!digits || *text != '\0' || value == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace tolvane
