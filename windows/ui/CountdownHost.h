// The countdown on the screen, one at a time: a request that comes while one
// is shown is tied to it, so one countdown answers every request, the tray's
// own and the service's alike.
#pragma once

#include "AgentEngine.h"
#include "DlgShutDown.h"

#include <cstdint>
#include <functional>

namespace tolvane {

class CCountdownHost {
public:
    using DecidedHandler = std::function<void(PromptOutcome)>;

    // Modal, on the calling thread, whose windows stay responsive inside its
    // loop. decided is told once, the moment the outcome is decided, not when
    // the loop returns, which another window's loop over this one may hold
    // up; failed is told when the window cannot be made.
    void Show(DecidedHandler decided, std::function<void(DWORD error)> failed);
    // The countdown for the engine's prompt number; its end goes back to engine.
    void ShowFor(AgentEngine& engine, std::uint32_t number);
    // Ends the countdown on the screen with Cancel: the program is ending.
    void CancelOpen();

private:
    CDlgShutDown* m_pCountdown = nullptr; // the countdown on the screen
};

} // namespace tolvane
