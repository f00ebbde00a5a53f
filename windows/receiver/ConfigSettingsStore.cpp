#include "ConfigSettingsStore.h"

#include "Config.h"
#include "Settings.h"
#include "UniqueHandle.h"

#include <windows.h>

namespace tolvane {

namespace {

// FAT keeps write times in steps of 2 s (NTFS in 100 ns, but the system
// clock it reads moves in steps of about 16 ms): a copy read sooner after
// the file's last write is read again, since a second write of the same
// size within the step would leave the same stamp.
constexpr std::uint64_t kWriteTimeStep = 2 * 10 * 1000 * 1000; // 100-ns units

std::uint64_t Join(DWORD high, DWORD low)
{
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// By the path, without opening the file: one call, where opening, asking
// and closing a handle would be three (each a trip to the server under
// Wine). The file is told apart by its write time and size; one put in its
// place shows as another time.
FileStamp StampOf(const std::string& path, DWORD& error)
{
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) {
        error = ::GetLastError();
        return {};
    }
    error = ERROR_SUCCESS;
    return FileStamp{true, Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
                     Join(info.nFileSizeHigh, info.nFileSizeLow), 0, 0};
}

std::uint64_t Now()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return Join(now.dwHighDateTime, now.dwLowDateTime);
}

// The whole file from where it is; false when it could not be read.
bool ReadAll(HANDLE file, std::uint64_t size, std::string& text)
{
    if (size > 16 * 1024 * 1024)
        return false; // no settings file is that large
    text.assign(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD got = 0;
        if (!::ReadFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &got, nullptr))
            return false;
        if (got == 0)
            break; // shorter than when stamped: what there is
        done += got;
    }
    text.resize(done);
    return true;
}

} // namespace

ConfigSettingsStore::ConfigSettingsStore() : m_path(ConfigFilePath()), m_check(kWriteTimeStep) {}

std::string ConfigSettingsStore::Read(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    const std::lock_guard<std::mutex> lock(m_lock);
    Refresh();
    if (m_wide)
        return ReadSetting(key);
    return CutSetting(key, m_copy.Get(row.section, row.key));
}

void ConfigSettingsStore::Write(SettingKey key, const std::string& value)
{
    // The write changes the stamp: the next read takes it in.
    WriteSetting(key, value);
}

void ConfigSettingsStore::Refresh()
{
    DWORD error = ERROR_FILE_NOT_FOUND;
    const FileStamp stamp = m_path.empty() ? FileStamp{} : StampOf(m_path, error);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        // No file: every key is empty, as the profile functions read it.
        if (m_check.MustRead(stamp)) {
            m_copy = IniFile();
            m_wide = false;
            m_check.Read(stamp, Now());
        }
        return;
    }
    if (error == ERROR_SUCCESS && !m_check.MustRead(stamp))
        return;
    const std::uint64_t readAt = Now();
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const UniqueFile file(
        ::CreateFileA(m_path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string text;
    if (error != ERROR_SUCCESS || !file || !ReadAll(file.Get(), stamp.size, text)) {
        // Held by another program for a moment: the copy read last goes on
        // serving, and the next read tries again.
        m_check.Forget();
        return;
    }
    // A file saved as UTF-16 is left to the profile functions, which read it.
    m_wide = text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
    m_copy = IniFile(std::move(text));
    m_check.Read(stamp, readAt);
}

} // namespace tolvane
