#include "SystemError.h"

#include <cstdio>

namespace tolvane {

std::string SystemErrorText(DWORD error)
{
    char* buffer = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length != 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
    if (buffer != nullptr)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "(%lu)", static_cast<unsigned long>(error));
    return text.empty() ? std::string(code) : text + " " + code;
}

} // namespace tolvane
