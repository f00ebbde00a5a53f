// The table of settings files (IniCases.h) through the Windows profile
// functions themselves, so the Linux agent's IniFile is held to what the
// Windows agent reads and writes.
#include "IniCases.h"
#include "IniFile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace tolvane;
using testing_support::IniReadCase;
using testing_support::IniWriteCase;
using testing_support::kIniReadCases;
using testing_support::kIniWriteCases;

namespace {

// A folder of its own under the temporary folder, emptied and removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        m_path = std::string(temp) + "tolvane-ini-" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~ScratchFolder()
    {
        for (const std::string& file : m_files)
            ::DeleteFileA(file.c_str());
        ::RemoveDirectoryA(m_path.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // A file name not used before: the profile functions keep files they
    // read, and a file rewritten in the same instant may look unchanged.
    std::string NewFile()
    {
        m_files.push_back(m_path + "\\case" + std::to_string(m_files.size()) + ".ini");
        ::DeleteFileA(m_files.back().c_str());
        return m_files.back();
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

bool WriteBytes(const std::string& path, std::string_view bytes)
{
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
}

std::string ReadBytes(const std::string& path)
{
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    ::CloseHandle(file);
    return bytes;
}

// GetPrivateProfileStringA into a buffer wide enough for every case; for a
// null section or key, the list of names it gives, zero-separated.
std::string Profile(const char* section, const char* key, const std::string& path)
{
    char value[4096];
    const DWORD size = ::GetPrivateProfileStringA(section, key, "", value, sizeof value, path.c_str());
    return std::string(value, size);
}

std::vector<std::string> Names(const std::string& list)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

// Everything the profile functions read from a file: each section's keys
// and the value each key reads as.
std::string Reading(const std::string& path)
{
    char sections[4096];
    const DWORD size = ::GetPrivateProfileSectionNamesA(sections, sizeof sections, path.c_str());
    std::string reading;
    for (const std::string& section : Names(std::string(sections, size))) {
        reading += "[" + section + "]\n";
        for (const std::string& key : Names(Profile(section.c_str(), nullptr, path)))
            reading += key + "=" + Profile(section.c_str(), key.c_str(), path) + "\n";
    }
    return reading;
}

} // namespace

TEST(IniFileAgreement, ProfileFunctionsReadEachFileAsTheTableSays)
{
    ScratchFolder folder;
    for (const IniReadCase& c : kIniReadCases) {
        const std::string path = folder.NewFile();
        ASSERT_TRUE(WriteBytes(path, c.text)) << c.name;
        EXPECT_EQ(Profile(c.section, c.key, path), c.expected) << c.name;
        EXPECT_EQ(IniFile(std::string(c.text)).Get(c.section, c.key), c.expected) << c.name;
    }
}

TEST(IniFileAgreement, ProfileFunctionsWriteEachFileAsTheTableSays)
{
    ScratchFolder folder;
    for (const IniWriteCase& c : kIniWriteCases) {
        const std::string path = folder.NewFile();
        if (!c.before.empty()) {
            ASSERT_TRUE(WriteBytes(path, c.before)) << c.name;
        }
        ASSERT_TRUE(::WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str())) << c.name;
        ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str()); // to disk now
        const std::string written = ReadBytes(path);
        if (c.wineWritesTheSameBytes) {
            EXPECT_EQ(written, c.after) << c.name;
        }

        // Where Wine lays the file out its own way, it still reads the same
        // as the file IniFile writes: the same sections, keys and values.
        const std::string expected = folder.NewFile();
        ASSERT_TRUE(WriteBytes(expected, c.after)) << c.name;
        EXPECT_EQ(Reading(path), Reading(expected)) << c.name;
        EXPECT_EQ(Profile(c.section, c.key, path), c.value) << c.name;
    }
}
