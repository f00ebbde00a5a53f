#include "IniSettingsStore.h"

#include "ConfigFile.h"

#include <utility>

namespace tolvane {

IniSettingsStore::IniSettingsStore(std::string path, std::function<void(const std::string&)> onError)
    : m_file(std::move(path)), m_onError(std::move(onError))
{
}

const IniFile& IniSettingsStore::Current(bool& readable)
{
    std::string error;
    const IniFile& file = m_file.Current(error);
    // Told once per outage: the engine asks on every datagram.
    if (!error.empty() && error != m_readError && m_onError)
        m_onError(error);
    m_readError = error;
    readable = error.empty();
    return file;
}

std::string IniSettingsStore::Read(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    bool readable = false;
    return Current(readable).Get(row.section, row.key);
}

void IniSettingsStore::Write(SettingKey key, const std::string& value)
{
    bool readable = false;
    IniFile file = Current(readable);
    // Written over with the settings last read, an edit made since would be lost.
    if (!readable)
        return;
    const SettingRow& row = SettingRowOf(key);
    // Unchanged: no write, so a read-only /etc costs nothing on every command.
    if (file.Get(row.section, row.key) == value)
        return;
    file.Set(row.section, row.key, value);
    std::string error;
    const bool written = WriteConfigFile(m_file.Path(), file, error);
    m_file.Forget();
    if (!written && m_onError)
        m_onError(error);
}

} // namespace tolvane
