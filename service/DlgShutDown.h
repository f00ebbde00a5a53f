// The ten-second countdown prompt shown before an accepted shutdown command
// powers the computer off. IDOK: power off; IDCANCEL: don't.
#pragma once

#include "Dialog.h"
#include "UniqueHandle.h"

namespace tolvane {

class CDlgShutDown : public Dialog {
public:
    static constexpr int kCountdownSeconds = 10;

    CDlgShutDown();

    // The prompt ended with OK because its countdown ran out, not by a press.
    bool RanOut() const { return m_bRanOut; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    int m_nCountdown = kCountdownSeconds; // the number shown at the next tick
    bool m_bRanOut = false;
    UniqueFont m_fontCountdown;
    UniqueIcon m_hIcon;
    UniqueIcon m_hIconSmall;
};

} // namespace tolvane
