// The main window: the settings form, owner of the tray icon, of the log
// window and of the receiver. It starts hidden and is shown from the tray.
#pragma once

#include "Controls.h"
#include "CountdownHost.h"
#include "Dialog.h"
#include "PrivateMessages.h"

#include <shellapi.h>

#include <cstdint>
#include <string>

class CDlgLog;
namespace tolvane {
class CServiceLink;
class CUdpSocketClient;
} // namespace tolvane

class CTolvaneDlg : public tolvane::Dialog {
public:
    CTolvaneDlg();

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
    void OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnOK() override {}   // Enter reaches Apply as the default button instead
    void OnCancel() override; // Esc hides, like the close box

private:
    // Load (save false) the form from the settings file, or save it and the
    // autostart entry. A save returns FALSE after telling the user what failed.
    BOOL UpdateSettings(BOOL save);
    void UpdateControls();
    void OnApply();
    // Read-only for a user who cannot write Config.ini: the notice in place of Apply.
    void ShowReadOnly(bool readOnly);

    void ShowSettingsWindow();
    void HideSettingsWindow();
    void OpenAboutBox();
    void OnTrayNotify(LPARAM mouseMessage);
    void ShowTrayMenu();
    void AskExit();
    void AddTrayIcon();
    void UpdateTip();
    bool OnPaint();
    // The countdown the service asked for; the answer goes back to it.
    void RunServicePrompt(std::uint32_t connection, std::uint32_t prompt);
    void AnswerService(std::uint32_t connection, std::uint32_t prompt, tolvane::PromptOutcome outcome);

    HACCEL m_hAccel = nullptr;
    int m_bVisible = 0;
    HICON m_hIcon = nullptr;
    NOTIFYICONDATAA m_nid{};
    tolvane::CUdpSocketClient* m_pSocket = nullptr;
    CDlgLog* m_pLogDlg = nullptr;
    tolvane::CServiceLink* m_pServiceLink = nullptr;
    tolvane::CCountdownHost m_countdown; // this program's and the service's
    std::string m_strTip;

    tolvane::IpAddressCtrl m_ctrlCentralIP;
    tolvane::Button m_btnEnable;
    tolvane::Button m_btnAutoShutDown;
    tolvane::Button m_btnAutoStart;
    tolvane::Button m_btnApply;
    tolvane::Edit m_editCentralID;
    tolvane::Edit m_editAllowedSenders;

    // Until the user first asks for the window, every attempt to show it is
    // refused, so nothing appears at start-up.
    bool m_bShowAllowed = false;
    // Config.ini in Program Files belongs to the administrators: the binding is theirs.
    bool m_bReadOnly = false;
    UINT m_nTaskbarCreated = 0;
    int m_nTrayAddRetries = 0;
};
