// The engine's settings: Config.ini, read afresh for every key the engine
// asks for, so an admin's edit applies to the next datagram.
#pragma once

#include "AgentPorts.h"

#include <functional>
#include <string>

namespace tolvane {

class IniSettingsStore : public SettingsStore {
public:
    // onWriteFailed: what went wrong, when a value could not be stored;
    // called once until a write succeeds again (each command would repeat it).
    IniSettingsStore(std::string path, std::function<void(const std::string&)> onWriteFailed);

    // At the start: a Config.ini that no write could replace (a link to a
    // file in another folder) is told now, not at the first command.
    void CheckWritable();

    std::string Read(SettingKey key) override;
    void Write(SettingKey key, const std::string& value) override;

private:
    const std::string m_path;
    const std::function<void(const std::string&)> m_onWriteFailed;
    bool m_writeFailing = false;

    void WriteFailed(const std::string& error);
};

} // namespace tolvane
