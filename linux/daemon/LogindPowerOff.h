// The engine's power-off in the service: the audit line first, synced to the
// disk, then logind is asked; a refusal is a power-off-refused line with the
// D-Bus error's name and message. The texts name the sender of the command
// being obeyed, which the service tells it frame by frame: the stored
// CentralIP may be stale when Config.ini cannot be written.
#pragma once

#include "AgentPorts.h"
#include "AuditTrail.h"
#include "LogindClient.h"
#include "SdObjects.h"

#include <functional>
#include <list>

namespace tolvane {

class LogindPowerOff : public PowerOffSwitch {
public:
    LogindPowerOff(sd_event* loop, LogindClient& logind, AuditTrail& audit, SettingsStore& settings);

    PowerOffResult PowerOff() override;
    // A timer of the loop: when the system goes down the loop goes with it.
    void WatchPowerOff(std::function<void()> stillOn) override;

    // Before the engine handles a frame from sender (network byte order).
    void Handling(std::uint32_t sender);
    // After: an obeyed frame's sender stays for the end of its countdown.
    void Handled(bool obeyed);

private:
    struct Watch {
        LogindPowerOff* owner;
        std::function<void()> stillOn;
        SdEventSource timer;
    };
    static int OnDeadline(sd_event_source*, uint64_t, void* watch);

    sd_event* const m_loop;
    std::list<Watch> m_watches;
    LogindClient& m_logind;
    AuditTrail& m_audit;
    SettingsStore& m_settings;
    std::string m_handling;
    std::string m_obeyed;
};

} // namespace tolvane
