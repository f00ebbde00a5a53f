// The engine's power-off in the service: the audit line first, synced to the
// disk, then logind is asked, without the loop waiting for its answer. What
// logind answers is recorded as it comes: a refusal is a power-off-refused
// line with the D-Bus error's name and message; a late success is a success;
// silence past kPowerOffDeadline is told by the engine. The texts name the
// sender of the command being obeyed, which the service tells it frame by
// frame: the stored CentralIP may be stale when Config.ini cannot be written.
#pragma once

#include "AgentPorts.h"
#include "AuditTrail.h"
#include "BusCall.h"
#include "LogindClient.h"
#include "SdObjects.h"

#include <functional>
#include <list>

namespace tolvane {

class LogindPowerOff : public PowerOffSwitch {
public:
    LogindPowerOff(sd_event* loop, LogindClient& logind, AuditTrail& audit, SettingsStore& settings);
    LogindPowerOff(const LogindPowerOff&) = delete;
    LogindPowerOff& operator=(const LogindPowerOff&) = delete;

    void PowerOff(std::function<void(const PowerOffResult&)> answered) override;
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
    // A power-off request logind has not answered yet.
    struct Request {
        Request(LogindPowerOff* owner, std::function<void(const PowerOffResult&)> answered)
            : owner(owner), answered(std::move(answered))
        {
        }
        LogindPowerOff* owner;
        std::function<void(const PowerOffResult&)> answered;
        BusCall call;
        SdEventSource deadline;
    };
    static int OnDeadline(sd_event_source*, uint64_t, void* watch);
    static int OnRequestDeadline(sd_event_source*, uint64_t, void* request);
    // Calls method for request; false when it could not be sent (answered then).
    void Call(Request& request, const char* method);
    void OnReply(Request& request, const char* method, sd_bus_message* reply);
    // Tells the engine and forgets the request.
    void Answer(Request& request, const PowerOffResult& result);

    sd_event* const m_loop;
    std::list<Watch> m_watches;
    std::list<Request> m_requests;
    LogindClient& m_logind;
    AuditTrail& m_audit;
    SettingsStore& m_settings;
    std::string m_handling;
    std::string m_obeyed;
};

} // namespace tolvane
