// Whether each adapter the agent listens on would wake the computer on a
// magic packet, as the survey tells it, and turning that wake on where
// [SYSTEM] WakeOnLan=1 asks for it: many drivers set it back to off at every
// boot, so the agent sets it at start and on every interface it joins.
#pragma once

#include "EthtoolPort.h"

#include <set>
#include <string>

namespace tolvane {

class WakeReadiness {
public:
    enum class TurnOnResult {
        AlreadyOn,
        TurnedOn,
        Unsupported, // no magic-packet wake to turn on (a virtual adapter)
        Failed,      // error says why
    };

    explicit WakeReadiness(EthtoolPort& port) : m_port(port) {}

    // The adapter of one interface: its name, hardware address and wake.
    SurveyAdapter Describe(const std::string& interfaceName);

    // Magic-packet wake on, any other mode the adapter has on kept.
    TurnOnResult TurnOn(const std::string& interfaceName, int& error);

private:
    EthtoolPort& m_port;
    std::set<std::string> m_failed; // where turning it on failed, for Describe's reason
};

// TurnOn, and the line (UTF-8) that says what came of it; empty when it was
// on already.
std::string WakeTurnOnLine(WakeReadiness& wake, const std::string& interfaceName);

} // namespace tolvane
