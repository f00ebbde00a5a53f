// The countdown prompt (kCountdownSeconds) shown before an accepted shutdown command
// powers the computer off. IDOK: power off; IDCANCEL: don't.
#pragma once

#include "AgentEngine.h"
#include "Dialog.h"
#include "UniqueHandle.h"

#include <functional>
#include <vector>

namespace tolvane {

class CDlgShutDown : public Dialog {
public:
    static constexpr int kCountdownSeconds = tolvane::kCountdownSeconds;

    enum class Outcome { Open, Confirmed, Cancelled, RanOut };
    using DecidedHandler = std::function<void(Outcome)>;

    CDlgShutDown();

    // Told the outcome once, the moment it is decided, on the prompt's
    // thread: while the window of another modal loop is open over this
    // one's too, so a cancel holds and a power-off waits for nothing.
    // Several may wait on one prompt; one added after the decision is told
    // at once.
    void OnDecided(DecidedHandler handler);
    // The first outcome stands; the window goes at once.
    void Decide(Outcome outcome);
    Outcome GetOutcome() const { return m_outcome; }
    bool Decided() const { return m_outcome != Outcome::Open; }
    // The prompt ended with OK because its countdown ran out, not by a press.
    bool RanOut() const { return m_outcome == Outcome::RanOut; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnOK() override { Decide(Outcome::Confirmed); }
    void OnCancel() override { Decide(Outcome::Cancelled); } // also Esc and the close box

private:
    // Topmost, its taskbar button flashing, and the foreground asked for.
    void ComeForward();

    int m_nCountdown = kCountdownSeconds; // the number shown at the next tick
    Outcome m_outcome = Outcome::Open;
    std::vector<DecidedHandler> m_handlers;
    UniqueFont m_fontCountdown;
    UniqueIcon m_hIcon;
    UniqueIcon m_hIconSmall;
};

} // namespace tolvane
