/*
 * Turns a text of IPv4 addresses and CIDR ranges into masked ranges and tests senders against
 * them. ParseSenderList splits the text and passes each entry to AddEntry, which appends a range
 * or records the problem; the first bad entry ends the parsing and leaves no ranges. Allows
 * therefore has to look at the problem before the ranges, as an empty list that parsed well admits
 * any sender. Canonical and SenderListProblemText turn the result back into text.
 */
#include "SenderAllowList.h"

#include "LogTexts.h"
#include "TextFormat.h"

#include <optional>

namespace tolvane {

namespace {

bool IsSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Plain decimal up to max: no sign, no blank, no leading zero (which some
// readers take for octal, so "010" would mean 8 to them).
std::optional<unsigned> ReadNumber(std::string_view text, unsigned max)
{
    // Three characters are enough for 255 and 32, and they keep value at 999 or less, so it cannot
    // overflow.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> ReadAddress(std::string_view text)
{
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        // The last octet takes all that remains, so "1.2.3.4.5" fails in ReadNumber, on the dot in
        // "4.5".
        const std::size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::nullopt;
        const std::optional<unsigned> octet = ReadNumber(text.substr(0, dot), 255);
        if (!octet)
            return std::nullopt;
        address = (address << 8) | *octet;
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return address;
}

std::uint32_t Mask(int prefix)
{
    // Prefix 0 is a case of its own because shifting a 32-bit value by 32 is undefined. Prefix 24
    // shifts by 8 and gives 0xFFFFFF00.
    return prefix == 0 ? 0u : ~0u << (32 - prefix);
}

std::string Dotted(std::uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string RangeText(const SenderRange& range)
{
    return range.prefix == 32 ? Dotted(range.first) : Dotted(range.first) + "/" + std::to_string(range.prefix);
}

// One entry into parsed; false, with the problem set, when it is bad.
bool AddEntry(std::string_view entry, ParsedSenderList& parsed)
{
    // Drops the ranges of earlier good entries as well, so a refused list is never used in part.
    auto refuse = [&](SenderListProblem problem) {
        parsed.problem = problem;
        parsed.entry = std::string(entry);
        parsed.ranges.clear();
        return false;
    };
    const std::size_t slash = entry.find('/');
    // Without a slash, substr gets npos as its count and takes the whole entry.
    const std::optional<std::uint32_t> address = ReadAddress(entry.substr(0, slash));
    if (!address)
        return refuse(SenderListProblem::NotAddress);
    int prefix = 32;
    if (slash != std::string_view::npos) {
        const std::string_view digits = entry.substr(slash + 1);
        // Tells the two problems apart: "/x" or a bare "/" is NotAddress, while "/33" and "/024"
        // are all digits and become BadPrefix below.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return refuse(SenderListProblem::NotAddress);
        const std::optional<unsigned> n = ReadNumber(digits, 32);
        if (!n)
            return refuse(SenderListProblem::BadPrefix);
        prefix = static_cast<int>(*n);
    }
    const SenderRange range{*address & Mask(prefix), prefix};
    if (range.first != *address) {
        refuse(SenderListProblem::HostBitsSet);
        parsed.suggest = RangeText(range);
        return false;
    }
    parsed.ranges.push_back(range);
    return true;
}

} // namespace

bool SenderRange::Contains(std::uint32_t address) const
{
    // Relies on first having its host bits clear, which AddEntry ensures; otherwise no address
    // could match.
    return (address & Mask(prefix)) == first;
}

bool ParsedSenderList::Allows(const std::uint8_t (&octets)[4]) const
{
    // A refused list has no ranges either, so without this test the next one would let any sender
    // through.
    if (!Ok())
        return false;
    if (ranges.empty())
        return true;
    const std::uint32_t address = (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
                                  (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
    for (const SenderRange& range : ranges)
        if (range.Contains(address))
            return true;
    return false;
}

// A refused list gives an empty text, just as one that admits any sender does, so Ok tells them
// apart.
std::string ParsedSenderList::Canonical() const
{
    std::string text;
    for (const SenderRange& range : ranges) {
        if (!text.empty())
            text += ',';
        text += RangeText(range);
    }
    return text;
}

ParsedSenderList ParseSenderList(std::string_view text)
{
    ParsedSenderList parsed;
    if (text.size() > kMaxSenderListLength) {
        parsed.problem = SenderListProblem::TooLong;
        return parsed;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        if (!AddEntry(text.substr(at, end - at), parsed))
            return parsed;
        at = end;
    }
    return parsed;
}

std::string SenderListProblemText(const ParsedSenderList& parsed)
{
    switch (parsed.problem) {
    case SenderListProblem::Ok:
        return {};
    case SenderListProblem::NotAddress:
        return FormatText(kTextSenderEntryNotAddress, parsed.entry.c_str());
    case SenderListProblem::BadPrefix:
        return FormatText(kTextSenderEntryBadPrefix, parsed.entry.c_str());
    case SenderListProblem::HostBitsSet:
        return FormatText(kTextSenderEntryHostBits, parsed.entry.c_str(), parsed.suggest.c_str());
    case SenderListProblem::TooLong:
        return FormatText(kTextSenderListTooLong, static_cast<unsigned>(kMaxSenderListLength));
    }
    return {};
}

} // namespace tolvane
