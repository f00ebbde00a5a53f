#include "IniSettingsStore.h"

#include "AuditTexts.h"
#include "ConfigFile.h"
#include "TextFormat.h"

#include <utility>

namespace tolvane {

IniSettingsStore::IniSettingsStore(std::string path, std::function<void(const std::string&)> onWriteFailed)
    : m_path(std::move(path)), m_onWriteFailed(std::move(onWriteFailed))
{
}

std::string IniSettingsStore::Read(SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    return ReadConfigFile(m_path).Get(row.section, row.key);
}

void IniSettingsStore::Write(SettingKey key, const std::string& value)
{
    const SettingRow& row = SettingRowOf(key);
    IniFile file = ReadConfigFile(m_path);
    // Unchanged: no write, so a read-only /etc costs nothing on every command.
    if (file.Get(row.section, row.key) == value)
        return;
    file.Set(row.section, row.key, value);
    std::string error;
    if (WriteConfigFile(m_path, file, error))
        m_writeFailing = false;
    else
        WriteFailed(error);
}

void IniSettingsStore::CheckWritable()
{
    const std::string target = LinkOutOfFolder(m_path);
    if (!target.empty())
        WriteFailed(FormatText(kSettingsLinkOutside, target.c_str()));
}

void IniSettingsStore::WriteFailed(const std::string& error)
{
    if (!m_writeFailing && m_onWriteFailed)
        m_onWriteFailed(error);
    m_writeFailing = true;
}

} // namespace tolvane
