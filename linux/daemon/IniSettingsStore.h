// The engine's settings: Config.ini, looked at for every key the engine asks
// for and read again whenever it changed, so an admin's edit applies to the
// next datagram.
#pragma once

#include "AgentPorts.h"
#include "CachedConfigFile.h"

#include <functional>
#include <string>

namespace tolvane {

class IniSettingsStore : public SettingsStore {
public:
    // onReadFailed: the file's path and the system's words, when the file
    // could not be read (once until it reads again; the settings last read
    // stay). onWriteFailed: what went wrong, when a value could not be
    // stored (once until a write succeeds again: each command would repeat it).
    using Told = std::function<void(const std::string&)>;
    IniSettingsStore(std::string path, Told onReadFailed, Told onWriteFailed);

    // At the start: a Config.ini that no write could replace (a link to a
    // file in another folder) is told now, not at the first command.
    void CheckWritable();

    std::string Read(SettingKey key) override;
    void Write(SettingKey key, const std::string& value) override;

private:
    // The file as it is now, or as last read (and readable false) when it
    // cannot be read.
    const IniFile& Current(bool& readable);
    void WriteFailed(const std::string& error);

    CachedConfigFile m_file;
    const Told m_onReadFailed;
    const Told m_onWriteFailed;
    std::string m_readError; // told already
    bool m_writeFailing = false;
};

} // namespace tolvane
