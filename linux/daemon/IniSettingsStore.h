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
    // onError: the file's path and the system's words, when the file could
    // not be read (once until it reads again; the settings last read stay)
    // or a value could not be stored.
    IniSettingsStore(std::string path, std::function<void(const std::string&)> onError);

    std::string Read(SettingKey key) override;
    void Write(SettingKey key, const std::string& value) override;

private:
    // The file as it is now, or as last read (and readable false) when it
    // cannot be read.
    const IniFile& Current(bool& readable);

    CachedConfigFile m_file;
    const std::function<void(const std::string&)> m_onError;
    std::string m_readError; // told already
};

} // namespace tolvane
