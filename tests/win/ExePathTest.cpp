// The exe's path, asked with buffers too small: whole, never cut.
#include "ExePath.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace {

std::string Known()
{
    std::vector<char> path(65536);
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::string(path.data(), length);
}

TEST(ExePath, WholeHoweverSmallTheFirstBuffer)
{
    const std::string known = Known();
    ASSERT_GT(known.size(), 8u);
    for (DWORD first : {0ul, 1ul, 4ul, static_cast<unsigned long>(known.size()),
                        static_cast<unsigned long>(known.size() + 1), static_cast<unsigned long>(MAX_PATH)}) {
        SCOPED_TRACE(first);
        EXPECT_EQ(tolvane::ModulePath(nullptr, first), known);
        const std::wstring wide = tolvane::ModulePathW(nullptr, first);
        EXPECT_EQ(wide.size(), known.size()); // the test's path is ASCII
    }
    EXPECT_EQ(tolvane::ExePath(), known);
}

TEST(ExePath, ALoadedModuleByItsHandle)
{
    const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    const std::string path = tolvane::ModulePath(kernel, 3);
    ASSERT_GT(path.size(), 12u);
    EXPECT_EQ(::lstrcmpiA(path.substr(path.size() - 12).c_str(), "kernel32.dll"), 0);
}

} // namespace
