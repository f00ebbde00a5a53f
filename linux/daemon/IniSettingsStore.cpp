#include "IniSettingsStore.h"

#include "AuditTexts.h"
#include "ConfigFile.h"
#include "ConfigLock.h"
#include "TextFormat.h"

#include <utility>

namespace tolvane {

IniSettingsStore::IniSettingsStore(std::string path, Told onReadFailed, Told onWriteFailed)
    : m_file(std::move(path)), m_onReadFailed(std::move(onReadFailed)), m_onWriteFailed(std::move(onWriteFailed))
{
}

const IniFile& IniSettingsStore::Current(bool& readable)
{
    std::string error;
    const IniFile& file = m_file.Current(error);
    // Told once per outage: the engine asks on every datagram.
    if (!error.empty() && error != m_readError && m_onReadFailed)
        m_onReadFailed(error);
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
    // Held from the read to the rename, as tolvaned --configure holds it.
    const ConfigLock lock(m_file.Path());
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
    if (written)
        m_writeFailing = false;
    else
        WriteFailed(error);
}

void IniSettingsStore::CheckWritable()
{
    const std::string target = LinkOutOfFolder(m_file.Path());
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
