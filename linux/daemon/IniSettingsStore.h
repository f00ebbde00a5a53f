// The engine's settings: Config.ini, read afresh for every key the engine
// asks for, so an admin's edit applies to the next datagram.
#pragma once

#include "AgentPorts.h"

#include <functional>
#include <string>

namespace tolvane {

class IniSettingsStore : public SettingsStore {
public:
    // onWriteFailed: the file's path and the system's words, when a value
    // could not be stored.
    IniSettingsStore(std::string path, std::function<void(const std::string&)> onWriteFailed);

    std::string Read(SettingKey key) override;
    void Write(SettingKey key, const std::string& value) override;

private:
    const std::string m_path;
    const std::function<void(const std::string&)> m_onWriteFailed;
};

} // namespace tolvane
