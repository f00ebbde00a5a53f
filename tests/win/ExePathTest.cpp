// The exe's path, asked with buffers too small: whole, never cut.
#include "Config.h"
#include "ExePath.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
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

namespace {

constexpr char kChildOutput[] = "TOLVANE_EXEPATH_OUTPUT";

// The ANSI calls stop at MAX_PATH: the long path is made with the wide ones.
std::wstring Long(const std::string& path)
{
    std::wstring wide = L"\\\\?\\";
    wide.append(path.begin(), path.end()); // the temp folder's path is ASCII here
    return wide;
}

// A folder whose path is length characters long.
std::string FolderOfLength(std::size_t length)
{
    char temp[MAX_PATH];
    ::GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "tolvane-exepath";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    for (char part = 'a'; folder.size() < length; ++part) {
        // Parts of at most 60, and never a last one of nothing.
        const std::size_t left = length - folder.size();
        const std::size_t size = left <= 61 ? left - 1 : std::min<std::size_t>(60, left - 3);
        folder.append(1, '\\').append(size, part);
        ::CreateDirectoryW(Long(folder).c_str(), nullptr);
    }
    return folder;
}

} // namespace

// A buffer too small for the settings file's path gets no path at all: a cut
// one would name another file.
TEST(ExePath, SettingsPathThatDoesNotFitIsEmptyNotCut)
{
    const std::string full = tolvane::ConfigFilePath();
    ASSERT_FALSE(full.empty());
    std::vector<char> exact(full.size() + 1, 'x');
    tolvane::GetConfigPath(exact.data(), static_cast<int>(exact.size()));
    EXPECT_EQ(std::string(exact.data()), full);
    std::vector<char> shorter(full.size(), 'x');
    tolvane::GetConfigPath(shorter.data(), static_cast<int>(shorter.size()));
    EXPECT_EQ(std::string(shorter.data()), "");
}

// Run only as the child of the test below: writes what it finds as its own
// path and its settings file's.
TEST(ExePath, ChildInALongFolderWritesItsPaths)
{
    char output[MAX_PATH] = "";
    if (::GetEnvironmentVariableA(kChildOutput, output, sizeof output) == 0)
        GTEST_SKIP() << "run by ExePath.SettingsBesideAnExeInAFolderOf254Characters";
    char config[1024] = "";
    tolvane::GetConfigPath(config, sizeof config);
    const std::string text = tolvane::ExePath() + "\n" + config + "\n";
    HANDLE file = ::CreateFileA(output, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

// The settings file's path once went through a 256-byte buffer: for an exe
// deep in folders it named a file in another folder. Wine starts no exe whose
// path is MAX_PATH or longer, so the test takes a folder of 254 characters
// and an exe named "t" (no extension is needed to start it).
TEST(ExePath, SettingsBesideAnExeInAFolderOf254Characters)
{
    const std::string folder = FolderOfLength(254);
    const std::string exe = folder + "\\t";
    ASSERT_EQ(folder.size(), 254u);
    ASSERT_TRUE(::CopyFileW(Long(Known()).c_str(), Long(exe).c_str(), FALSE)) << ::GetLastError();
    char temp[MAX_PATH];
    ::GetTempPathA(sizeof temp, temp);
    const std::string output = std::string(temp) + "tolvane-exepath-output.txt";
    ::DeleteFileA(output.c_str());

    ::SetEnvironmentVariableA(kChildOutput, output.c_str());
    std::wstring command = L"t --gtest_filter=ExePath.ChildInALongFolderWritesItsPaths";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring wideExe(exe.begin(), exe.end());
    const BOOL started = ::CreateProcessW(wideExe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                          &startup, &process);
    const DWORD startError = ::GetLastError();
    ::SetEnvironmentVariableA(kChildOutput, nullptr);
    ASSERT_TRUE(started) << startError;
    ::WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);

    std::string text;
    HANDLE file = ::CreateFileA(output.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    ::CloseHandle(file);
    ::DeleteFileA(output.c_str());
    ::DeleteFileW(Long(exe).c_str());

    EXPECT_EQ(text, exe + "\n" + folder + "\\Config.ini\n");
}
