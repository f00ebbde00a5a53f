#include "ExePath.h"

namespace tolvane {

namespace {

// The longest path the system takes, with its "\\?\" prefix.
constexpr DWORD kLongestPath = 32768;

// Asks with a growing buffer. A path that filled the buffer may have been
// cut (older systems then return the size and set no error), so it is asked
// again with twice the room.
template <typename Char, typename Ask> std::basic_string<Char> AskGrowing(DWORD firstSize, Ask ask)
{
    DWORD size = firstSize > 0 ? firstSize : 1;
    for (;;) {
        std::basic_string<Char> path(size, Char());
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ask(path.data(), size);
        if (length == 0)
            return {};
        if (length < size) {
            path.resize(length);
            return path;
        }
        if (size >= kLongestPath) {
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return {};
        }
        size = size * 2 < kLongestPath ? size * 2 : kLongestPath;
    }
}

} // namespace

std::string ModulePath(HMODULE module, DWORD firstSize)
{
    return AskGrowing<char>(firstSize,
                            [module](char* buffer, DWORD size) { return ::GetModuleFileNameA(module, buffer, size); });
}

std::wstring ModulePathW(HMODULE module, DWORD firstSize)
{
    return AskGrowing<wchar_t>(
        firstSize, [module](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(module, buffer, size); });
}

std::string ExePath()
{
    return ModulePath(nullptr);
}

} // namespace tolvane
