#include "ConfigSettingsStore.h"

#include "Config.h"
#include "ConfigLock.h"
#include "Settings.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <optional>
#include <utility>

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

ConfigSettingsStore::ConfigSettingsStore(Told onReadFailed, Told onWriteFailed)
    : m_path(ConfigFilePath()), m_check(kWriteTimeStep), m_onReadFailed(std::move(onReadFailed)),
      m_onWriteFailed(std::move(onWriteFailed))
{
}

std::string ConfigSettingsStore::Read(SettingKey key)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    Refresh(false);
    return Value(key);
}

std::string ConfigSettingsStore::Value(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    // The profile functions read a file they cannot open as empty: only a
    // copy that was read is theirs to read again.
    if (m_wide)
        return ReadSetting(key);
    return CutSetting(key, m_copy.Get(row.section, row.key));
}

void ConfigSettingsStore::Write(SettingKey key, const std::string& value)
{
    // Held from the read to the write, as /configure and the form hold it.
    const ConfigLock turn(m_path);
    const std::lock_guard<std::mutex> lock(m_lock);
    // Written over a file that could not be read, its other keys could be lost.
    if (Refresh(true) != ERROR_SUCCESS || Value(key) == value)
        return;
    if (WriteSetting(key, value)) {
        m_writeFailing = false;
        return;
    }
    const DWORD error = ::GetLastError();
    // Told once per outage: every command would repeat it.
    if (!m_writeFailing && m_onWriteFailed)
        m_onWriteFailed(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
    m_writeFailing = true;
}

DWORD ConfigSettingsStore::Refresh(bool turnHeld)
{
    DWORD error = ERROR_FILE_NOT_FOUND;
    FileStamp stamp = m_path.empty() ? FileStamp{} : StampOf(m_path, error);
    const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    // The writers truncate the file and write it again: a read in between
    // their turns never sees it halfway. Only when there is something to
    // read: an unchanged file costs one look, not a lock.
    std::optional<ConfigLock> turn;
    if (!turnHeld && !absent && (error != ERROR_SUCCESS || m_check.MustRead(stamp))) {
        turn.emplace(m_path);
        stamp = StampOf(m_path, error);
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        // No file: every key is empty, as the profile functions read it.
        if (m_check.MustRead(stamp)) {
            m_copy = IniFile();
            m_wide = false;
            m_check.Read(stamp, Now());
        }
        m_readError = ERROR_SUCCESS;
        return ERROR_SUCCESS;
    }
    if (error == ERROR_SUCCESS && !m_check.MustRead(stamp))
        return ERROR_SUCCESS;
    const std::uint64_t readAt = Now();
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    std::string text;
    if (error == ERROR_SUCCESS) {
        const UniqueFile file(
            ::CreateFileA(m_path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !ReadAll(file.Get(), stamp.size, text))
            error = ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_READ_FAULT;
    }
    if (error != ERROR_SUCCESS) {
        // The copy read last goes on serving (none read yet: an empty one),
        // and the next read tries again. Told once per outage: the engine
        // asks for every datagram.
        m_check.Forget();
        if (error != m_readError && m_onReadFailed)
            m_onReadFailed(error);
        m_readError = error;
        return error;
    }
    m_readError = ERROR_SUCCESS;
    // A file saved as UTF-16 is left to the profile functions, which read it.
    m_wide = text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
    m_copy = IniFile(std::move(text));
    m_check.Read(stamp, readAt);
    return ERROR_SUCCESS;
}

} // namespace tolvane
