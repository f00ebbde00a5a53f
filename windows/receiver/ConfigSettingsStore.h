// The engine's settings: Config.ini, as it is at every call. The file's text
// is kept and read again only when its stamp (last write and size)
// says it changed, so a saved change still applies to the next frame while
// an unchanged file costs one look, not a read per key.
#pragma once

#include "AgentPorts.h"
#include "FileStamp.h"
#include "IniFile.h"

#include <mutex>
#include <string>

namespace tolvane {

class ConfigSettingsStore : public SettingsStore {
public:
    ConfigSettingsStore();

    std::string Read(SettingKey key) override;
    // Only keys of section SYSTEM are ever written by the engine.
    void Write(SettingKey key, const std::string& value) override;

private:
    // Reads the file again when it changed since the copy was read.
    void Refresh();

    const std::string m_path;
    std::mutex m_lock; // the receive thread and the prompt's threads read
    FileStampCheck m_check;
    IniFile m_copy;
    bool m_wide = false; // the copy is UTF-16 text: the profile functions read it
};

} // namespace tolvane
