// The engine's power-off in the service: the audit line first, synced to the
// disk, then logind is asked; a refusal is a power-off-refused line with the
// D-Bus error's name and message.
#pragma once

#include "AgentPorts.h"
#include "AuditTrail.h"
#include "LogindClient.h"

namespace tolvane {

class LogindPowerOff : public PowerOffSwitch {
public:
    LogindPowerOff(LogindClient& logind, AuditTrail& audit, SettingsStore& settings);

    PowerOffResult PowerOff() override;

private:
    LogindClient& m_logind;
    AuditTrail& m_audit;
    SettingsStore& m_settings;
};

} // namespace tolvane
