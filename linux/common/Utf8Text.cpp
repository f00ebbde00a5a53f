#include "Utf8Text.h"

#include <iconv.h>

#include <cerrno>

namespace tolvane {

namespace {

std::string Convert(const char* to, const char* from, const std::string& text)
{
    // One converter per call: rows are few, and the state of a shared one
    // would need a lock.
    const iconv_t converter = ::iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string out;
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or a character cut off at the end: one byte stands for it.
            out.push_back('?');
            ++in;
            --inLeft;
            ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(converter);
    return out;
}

} // namespace

std::string Utf8FromCp936(const std::string& text)
{
    return Convert("UTF-8", "GBK", text);
}

std::string Cp936FromUtf8(const std::string& text)
{
    return Convert("GBK", "UTF-8", text);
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
