// The engine's settings: Config.ini, read afresh for every key the engine
// asks for, so an admin's edit applies to the next datagram. A file that is
// there but cannot be read is never taken for an empty one: the last
// settings read whole stand in, and the failure is told once until the file
// reads again.
#pragma once

#include "AgentPorts.h"
#include "IniFile.h"

#include <functional>
#include <string>

namespace tolvane {

class IniSettingsStore : public SettingsStore {
public:
    // onWriteFailed: the file's path and the system's words, when a value
    // could not be stored. onReadFailed: the system's words, when the file
    // could not be read (once until it reads again).
    IniSettingsStore(std::string path, std::function<void(const std::string&)> onWriteFailed,
                     std::function<void(const std::string&)> onReadFailed = {});

    std::string Read(SettingKey key) override;
    void Write(SettingKey key, const std::string& value) override;

private:
    // The file now, or the last one read whole; false for the latter.
    bool Load(IniFile& file);

    const std::string m_path;
    const std::function<void(const std::string&)> m_onWriteFailed;
    const std::function<void(const std::string&)> m_onReadFailed;
    IniFile m_lastRead;
    bool m_readFailing = false;
};

} // namespace tolvane
