#include "WakePacket.h"

namespace tolvane {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<MacAddress> ParseMacAddress(const std::string& text)
{
    if (text.size() != 17)
        return std::nullopt;
    const char separator = text[2];
    if (separator != ':' && separator != '-')
        return std::nullopt;
    MacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != separator)
            return std::nullopt;
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    const bool group = (mac[0] & 1) != 0;
    const bool zero = mac == MacAddress{};
    if (group || zero)
        return std::nullopt;
    return mac;
}

std::string FormatMacAddress(const MacAddress& mac)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t octet : mac) {
        if (!text.empty())
            text += ':';
        text += kDigits[octet >> 4];
        text += kDigits[octet & 15];
    }
    return text;
}

std::vector<std::uint8_t> BuildMagicPacket(const MacAddress& mac)
{
    std::vector<std::uint8_t> packet(6, 0xFF);
    packet.reserve(kMagicPacketLength);
    for (int i = 0; i < 16; ++i)
        packet.insert(packet.end(), mac.begin(), mac.end());
    return packet;
}

} // namespace tolvane
