#include "TextConverter.h"

#include <cerrno>

namespace tolvane {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

} // namespace

TextConverter::TextConverter(const char* to, const char* from) : m_converter(::iconv_open(to, from)) {}

TextConverter::~TextConverter()
{
    if (m_converter != kNoConverter)
        ::iconv_close(m_converter);
}

std::string TextConverter::Convert(const std::string& text)
{
    if (m_converter == kNoConverter)
        return text;
    // From the initial state, whatever an earlier text left.
    ::iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(text.size() * 3 / 2);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = ::iconv(m_converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or a character cut off at the end: one byte stands for it.
            out.push_back('?');
            ++in;
            --inLeft;
            ::iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

} // namespace tolvane
