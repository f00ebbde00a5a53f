#include "Utf8Text.h"

#include "TextConverter.h"

namespace tolvane {

namespace {

bool IsAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// Code page 936 keeps ASCII as it is, so most rows need no converter. One
// converter of each kind per thread, kept open: a converter's state is no
// thing to share between threads.
std::string Utf8FromCp936(const std::string& text)
{
    if (IsAscii(text))
        return text;
    thread_local TextConverter converter("UTF-8", "GBK");
    return converter.Convert(text);
}

std::string Cp936FromUtf8(const std::string& text)
{
    if (IsAscii(text))
        return text;
    thread_local TextConverter converter("GBK", "UTF-8");
    return converter.Convert(text);
}

std::string CutUtf8(std::string text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace tolvane
