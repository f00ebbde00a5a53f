#include "ResourceText.h"

namespace tolvane {

std::string LoadText(UINT id)
{
    return LoadText(::GetModuleHandleA(nullptr), id);
}

std::string LoadText(HMODULE module, UINT id)
{
    char text[512];
    const int length = ::LoadStringA(module, id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string FormatResource(UINT id, std::initializer_list<FormatArg> args)
{
    return FillFormatOrShow(LoadText(id), args);
}

std::string FormatResource(HMODULE module, UINT id, std::initializer_list<FormatArg> args)
{
    return FillFormatOrShow(LoadText(module, id), args);
}

} // namespace tolvane
