// The engine's power-off in the service: the audit line first, synced to the
// disk, then logind is asked; a refusal is a power-off-refused line with the
// D-Bus error's name and message. The texts name the sender of the command
// being obeyed, which the service tells it frame by frame: the stored
// CentralIP may be stale when Config.ini cannot be written.
#pragma once

#include "AgentPorts.h"
#include "AuditTrail.h"
#include "LogindClient.h"

namespace tolvane {

class LogindPowerOff : public PowerOffSwitch {
public:
    LogindPowerOff(LogindClient& logind, AuditTrail& audit, SettingsStore& settings);

    PowerOffResult PowerOff() override;

    // Before the engine handles a frame from sender (network byte order).
    void Handling(std::uint32_t sender);
    // After: an obeyed frame's sender stays for the end of its countdown.
    void Handled(bool obeyed);

private:
    LogindClient& m_logind;
    AuditTrail& m_audit;
    SettingsStore& m_settings;
    std::string m_handling;
    std::string m_obeyed;
};

} // namespace tolvane
