// The engine's settings: Config.ini, read afresh at every call.
#pragma once

#include "AgentPorts.h"

namespace tolvane {

class ConfigSettingsStore : public SettingsStore {
public:
    std::string Read(SettingKey key) override;
    // Only keys of section SYSTEM are ever written by the engine.
    void Write(SettingKey key, const std::string& value) override;
};

} // namespace tolvane
