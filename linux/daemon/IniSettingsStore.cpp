#include "IniSettingsStore.h"

#include "ConfigFile.h"
#include "ConfigLock.h"

#include <utility>

namespace tolvane {

IniSettingsStore::IniSettingsStore(std::string path, std::function<void(const std::string&)> onWriteFailed,
                                   std::function<void(const std::string&)> onReadFailed)
    : m_path(std::move(path)), m_onWriteFailed(std::move(onWriteFailed)), m_onReadFailed(std::move(onReadFailed))
{
}

bool IniSettingsStore::Load(IniFile& file)
{
    std::string error;
    if (ReadConfigFile(m_path, file, error)) {
        m_lastRead = file;
        m_readFailing = false;
        return true;
    }
    if (!m_readFailing && m_onReadFailed)
        m_onReadFailed(error);
    m_readFailing = true;
    file = m_lastRead;
    return false;
}

std::string IniSettingsStore::Read(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    IniFile file;
    Load(file);
    return file.Get(row.section, row.key);
}

void IniSettingsStore::Write(SettingKey key, const std::string& value)
{
    const SettingRow& row = SettingRowOf(key);
    // Held from the read to the rename, as tolvaned --configure holds it.
    const ConfigLock lock(m_path);
    IniFile file;
    // Written over a file that did not read, the value would be all it held.
    if (!Load(file))
        return;
    // Unchanged: no write, so a read-only /etc costs nothing on every command.
    if (file.Get(row.section, row.key) == value)
        return;
    file.Set(row.section, row.key, value);
    std::string error;
    if (!WriteConfigFile(m_path, file, error) && m_onWriteFailed)
        m_onWriteFailed(error);
}

} // namespace tolvane
