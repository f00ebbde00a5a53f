// The engine's settings: Config.ini, as it is at every call. The file's text
// is kept and read again only when its stamp (last write and size)
// says it changed, so a saved change still applies to the next frame while
// an unchanged file costs one look, not a read per key. A file that is there
// but cannot be read is never taken for an empty one: the copy read last
// decides until it reads again.
#pragma once

#include "AgentPorts.h"
#include "FileStamp.h"
#include "IniFile.h"

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>

namespace tolvane {

class ConfigSettingsStore : public SettingsStore {
public:
    // Told once per outage, with the system's error: a file that is there
    // and cannot be read (the copy read last stands in), and a value that
    // could not be stored (each command would repeat it).
    using Told = std::function<void(DWORD error)>;
    ConfigSettingsStore(Told onReadFailed = {}, Told onWriteFailed = {});

    std::string Read(SettingKey key) override;
    // Only keys of section SYSTEM are ever written by the engine. Under the
    // settings lock, from the read to the write; an unchanged value is not
    // written, so a file this user may not change costs nothing per command.
    void Write(SettingKey key, const std::string& value) override;

    const std::string& Path() const { return m_path; }

private:
    // Reads the file again when it changed since the copy was read, in
    // between the writers' turns (turnHeld: the caller holds one). The
    // error that kept it from being read, or ERROR_SUCCESS.
    DWORD Refresh(bool turnHeld);
    // The key as the copy (or the profile functions, for UTF-16) holds it.
    std::string Value(SettingKey key);

    const std::string m_path;
    std::mutex m_lock; // the receive thread and the prompt's threads read
    FileStampCheck m_check;
    IniFile m_copy;
    bool m_wide = false; // the copy is UTF-16 text: the profile functions read it
    const Told m_onReadFailed;
    const Told m_onWriteFailed;
    DWORD m_readError = ERROR_SUCCESS; // told already
    bool m_writeFailing = false;
};

} // namespace tolvane
