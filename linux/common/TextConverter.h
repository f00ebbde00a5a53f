// Owns an iconv converter from one character set to another, opened once and
// kept: opening one loads and sets up the character set's tables, which under
// a flood of refused datagrams cost more than the conversion itself.
#pragma once

#include <iconv.h>

#include <string>

namespace tolvane {

class TextConverter {
public:
    TextConverter(const char* to, const char* from);
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;
    ~TextConverter();

    // text in the other character set. A byte that is no character of the
    // source becomes '?', as does a character cut off at the end; text
    // comes back as it is when the converter could not be opened.
    std::string Convert(const std::string& text);

private:
    iconv_t m_converter;
};

} // namespace tolvane
