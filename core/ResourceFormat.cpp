/*
 * Fills a run-time printf format one conversion at a time, so that the format as a whole never
 * reaches snprintf. ReadConversion parses a conversion, Takes compares its letter with the
 * argument's kind, and Piece prints that one value. FormatConversions uses the parser alone, to
 * list what a format holds. FillFormat walks the format and the arguments side by side and gives
 * nothing on a mismatch, which FillFormatOrShow turns into a readable fallback.
 */
#include "ResourceFormat.h"

#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

constexpr char kFlags[] = "-+ #0";

struct Conversion {
    std::string written;   // as in the format, "%08lX"
    std::string widthPart; // flags, width and precision, "08"
    char letter = 0;
};

// Reads the conversion that starts at format[at] (a '%' that is not "%%");
// moves at past it. False when it is not one we take.
bool ReadConversion(const std::string& format, std::size_t& at, Conversion& conversion)
{
    const std::size_t start = at++;
    auto take = [&](auto accept) {
        while (at < format.size() && accept(format[at]))
            ++at;
    };
    const std::size_t widthStart = at;
    // strchr also finds the terminating zero of its list, so without the second test a '\0' inside
    // the format would pass as a flag. The letter test below guards against the same.
    take([](char c) { return std::strchr(kFlags, c) != nullptr && c != '\0'; });
    take([](char c) { return c >= '0' && c <= '9'; });
    if (at < format.size() && format[at] == '.') {
        ++at;
        take([](char c) { return c >= '0' && c <= '9'; });
    }
    // Marked before the 'l's, which stay out of widthPart: "%08lX" gives widthPart "08" and letter
    // 'X'.
    const std::size_t widthEnd = at;
    // Up to "ll": every number goes to snprintf as a long long.
    for (int longs = 0; longs < 2 && at < format.size() && format[at] == 'l'; ++longs)
        ++at;
    // A '*', an 'h' or a third 'l' is still unread at this point and is refused, as it is not in
    // the list.
    if (at >= format.size() || std::strchr("sdiuxXo", format[at]) == nullptr || format[at] == '\0')
        return false;
    conversion.letter = format[at++];
    conversion.widthPart = format.substr(widthStart, widthEnd - widthStart);
    conversion.written = format.substr(start, at - start);
    return true;
}

bool Takes(char letter, FormatArg::Kind kind)
{
    switch (kind) {
    case FormatArg::Kind::Text:
        return letter == 's';
    case FormatArg::Kind::Signed:
        return letter == 'd' || letter == 'i';
    // Unsigned arguments only: an int offered to "%x" does not match.
    default:
        return letter == 'u' || letter == 'x' || letter == 'X' || letter == 'o';
    }
}

// Call only after Takes has agreed: the value is picked by the argument's kind, while the letter
// comes from the format.
std::string Piece(const Conversion& conversion, const FormatArg& arg)
{
    // The length is written anew because FormatArg stores its numbers as long long: "%08lX"
    // becomes "%08llX". For a text it is dropped, so "%ls" prints as "%s".
    std::string one = "%" + conversion.widthPart;
    if (conversion.letter != 's')
        one += "ll";
    one += conversion.letter;
    const char* format = one.c_str();
    auto print = [&](auto value) {
        // The first call only measures. For 42 in "%5lld" it returns 5; the buffer takes 6 for the
        // terminating zero, which the resize cuts off again. An error or an empty result gives an
        // empty text.
        const int length = std::snprintf(nullptr, 0, format, value);
        if (length <= 0)
            return std::string();
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(text.data(), text.size(), format, value);
        text.resize(static_cast<std::size_t>(length));
        return text;
    };
    switch (arg.GetKind()) {
    case FormatArg::Kind::Text:
        return print(arg.Text().c_str());
    case FormatArg::Kind::Signed:
        return print(arg.Signed());
    default:
        return print(arg.Unsigned());
    }
}

} // namespace

std::string FormatArg::Describe() const
{
    switch (m_kind) {
    case Kind::Text:
        return m_text;
    case Kind::Signed:
        return std::to_string(m_signed);
    default:
        return std::to_string(m_unsigned);
    }
}

std::optional<std::vector<std::string>> FormatConversions(const std::string& format)
{
    std::vector<std::string> found;
    for (std::size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            ++at;
        } else if (at + 1 < format.size() && format[at + 1] == '%') {
            at += 2;
        } else {
            Conversion conversion;
            if (!ReadConversion(format, at, conversion))
                return std::nullopt;
            found.push_back(conversion.written);
        }
    }
    return found;
}

std::optional<std::string> FillFormat(const std::string& format, std::initializer_list<FormatArg> args)
{
    std::string text;
    const FormatArg* next = args.begin();
    for (std::size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            text += format[at++];
        } else if (at + 1 < format.size() && format[at + 1] == '%') {
            text += '%';
            at += 2;
        } else {
            Conversion conversion;
            // The test for the end of the arguments must stand before next is read.
            if (!ReadConversion(format, at, conversion) || next == args.end() ||
                !Takes(conversion.letter, next->GetKind()))
                return std::nullopt;
            text += Piece(conversion, *next++);
        }
    }
    // Arguments left over are a mismatch too: "%s" with two texts gives nothing.
    if (next != args.end())
        return std::nullopt;
    return text;
}

std::string FillFormatOrShow(const std::string& format, std::initializer_list<FormatArg> args)
{
    if (auto filled = FillFormat(format, args))
        return *filled;
    std::string text = format + " [";
    // The first argument gets no separator: "%d" with "abc" and 7 gives "%d [abc; 7]".
    const char* separator = "";
    for (const FormatArg& arg : args) {
        text.append(separator).append(arg.Describe());
        separator = "; ";
    }
    return text + "]";
}

} // namespace tolvane
