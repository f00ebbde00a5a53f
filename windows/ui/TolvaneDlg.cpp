#include "TolvaneDlg.h"

#include "AboutDlg.h"
#include "Administrator.h"
#include "Application.h"
#include "AuditLog.h"
#include "AutoStart.h"
#include "Config.h"
#include "ConfigLock.h"
#include "DlgLog.h"
#include "EventLogRegistration.h"
#include "IpAddress.h"
#include "LogTexts.h"
#include "ResourceText.h"
#include "SenderAllowList.h"
#include "ServiceLink.h"
#include "Settings.h"
#include "TextFormat.h"
#include "UdpSocketClient.h"
#include "UniqueHandle.h"
#include "WtsSessionSystem.h"
#include "resource.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

using tolvane::LoadText;
using tolvane::SettingKey;

std::string AddressText(int f0, int f1, int f2, int f3)
{
    char address[16];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d", f0, f1, f2, f3);
    return address;
}

constexpr UINT kTrayIconId = 133;
constexpr UINT_PTR kTrayRetryTimer = 1;
constexpr UINT kTrayRetryMillis = 2000;
constexpr int kTrayRetryLimit = 30; // a minute for a shell that is late at logon

#if !defined(_WIN64)
static_assert(NOTIFYICONDATAA_V3_SIZE == 504, "the tray record with the balloon fields and the GUID");
#endif

// Copies text into a fixed field, cut at a character boundary so that no
// half of a double-byte character is left at the end.
void CopyBounded(char* field, size_t size, const std::string& text)
{
    size_t length = 0;
    while (length < text.size()) {
        const size_t step = ::IsDBCSLeadByte(static_cast<BYTE>(text[length])) ? 2 : 1;
        if (length + step > size - 1 || length + step > text.size())
            break;
        length += step;
    }
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

int CheckState(bool checked)
{
    return checked ? BST_CHECKED : BST_UNCHECKED;
}

} // namespace

CTolvaneDlg::CTolvaneDlg() : Dialog(IDD_MAIN)
{
    m_hIcon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_MAIN));
}

BOOL CTolvaneDlg::OnInitDialog()
{
    // Bind the form's members to their controls.
    m_ctrlCentralIP.Attach(GetDlgItem(IDC_CENTRAL_IP));
    m_btnEnable.Attach(GetDlgItem(IDC_ENABLE));
    m_btnAutoShutDown.Attach(GetDlgItem(IDC_AUTO_SHUTDOWN));
    m_btnAutoStart.Attach(GetDlgItem(IDC_AUTO_START));
    m_btnApply.Attach(GetDlgItem(IDC_APPLY));
    m_editCentralID.Attach(GetDlgItem(IDC_CENTRAL_ID));
    m_editAllowedSenders.Attach(GetDlgItem(IDC_ALLOWED_SENDERS));
    if (tolvane::Application* app = tolvane::Application::Current())
        app->m_hMainWnd = m_hWnd;
    // Explorer broadcasts this when it (re)starts; the icon must then be added again.
    m_nTaskbarCreated = ::RegisterWindowMessageA("TaskbarCreated");
    ::ChangeWindowMessageFilterEx(m_hWnd, m_nTaskbarCreated, MSGFLT_ALLOW, nullptr);

    // F5 opens the form from any window of the program (see PreTranslateMessage).
    m_hAccel = ::LoadAcceleratorsA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_ACCEL));

    if (HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
        const std::string about = LoadText(IDS_ABOUTBOX);
        if (!about.empty()) {
            ::AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }

    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // Refused (m_bShowAllowed), like every show until the user asks for the window.
    ::ShowWindow(m_hWnd, SW_SHOW);

    AddTrayIcon();

    // The log window must exist before the receiver, which is given its handle.
    m_pLogDlg = new CDlgLog;
    m_pLogDlg->Create(m_hWnd);
    ::ShowWindow(m_pLogDlg->GetSafeHwnd(), SW_HIDE);
    tolvane::Audit().SetLogWindow(m_pLogDlg->GetSafeHwnd());

    // This window runs the countdown prompt and shows whether the receiver listens.
    m_pSocket = new tolvane::CUdpSocketClient(m_pLogDlg->GetSafeHwnd(), m_hWnd);
    // Without the service every session's tray hears each command; they agree on one.
    m_pSocket->SetSessions(std::make_unique<tolvane::WtsSessionSystem>());
    // What a window's handler lets escape is stopped there and goes to the log.
    tolvane::Dialog::SetExceptionReporter([socket = m_pSocket](const char* what) {
        socket->LogText(tolvane::FormatText(tolvane::kTextInternalError, what));
    });
    // A running service keeps the port to itself: the receiver waits for the
    // link rather than report the port taken, and listens if none comes.
    if (tolvane::CServiceLink::ServiceSeemsToRun())
        m_pSocket->SetStandBy(true);
    m_pSocket->Start();
    // When the service runs, it listens instead of us and we show its countdown.
    m_pServiceLink = new tolvane::CServiceLink(m_hWnd, m_pSocket, m_pSocket->Log());
    m_pServiceLink->Start();

    // The form shows the file's values once the user opens it; until then it stays hidden.
    UpdateSettings(FALSE);
    ::ShowWindow(m_hWnd, SW_HIDE);
    m_editCentralID.SetLimitText(10);
    m_editAllowedSenders.SetLimitText(static_cast<int>(tolvane::kMaxSenderListLength));
    return TRUE;
}

BOOL CTolvaneDlg::PreTranslateMessage(MSG* msg)
{
    if (m_hAccel != nullptr && ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg))
        return TRUE;
    return Dialog::PreTranslateMessage(msg);
}

bool CTolvaneDlg::OnCommand(WORD id, WORD code, HWND control)
{
    switch (id) {
    case IDC_APPLY:
        if (code == BN_CLICKED)
            OnApply();
        return true;
    case IDC_ENABLE:
    case IDC_AUTO_SHUTDOWN:
    case IDC_AUTO_START:
        if (code == BN_CLICKED)
            UpdateControls();
        return true;
    case ID_TRAY_ABOUT:
        OpenAboutBox();
        return true;
    case ID_TRAY_PROPERTIES:
        ShowSettingsWindow();
        m_bVisible = 1;
        UpdateSettings(FALSE);
        return true;
    case ID_LOG_SAVEAS:
        if (m_pLogDlg != nullptr && m_pLogDlg->GetSafeHwnd() != nullptr) {
            ::ShowWindow(m_pLogDlg->GetSafeHwnd(), SW_SHOW);
            ::SetForegroundWindow(m_pLogDlg->GetSafeHwnd());
        }
        return true;
    case ID_TRAY_EXIT:
        AskExit();
        return true;
    default:
        return Dialog::OnCommand(id, code, control);
    }
}

bool CTolvaneDlg::OnNotify(NMHDR* header, LRESULT& result)
{
    if (header->idFrom == IDC_CENTRAL_IP && header->code == IPN_FIELDCHANGED) {
        UpdateControls();
        result = 0;
        return true;
    }
    return false;
}

void CTolvaneDlg::OnTimer(UINT_PTR id)
{
    if (id == tolvane::CServiceLink::kPollTimer && m_pServiceLink != nullptr) {
        m_pServiceLink->Poll();
        return;
    }
    if (id != kTrayRetryTimer)
        return;
    ++m_nTrayAddRetries;
    if (::Shell_NotifyIconA(NIM_ADD, &m_nid) || m_nTrayAddRetries >= kTrayRetryLimit)
        ::KillTimer(m_hWnd, kTrayRetryTimer);
}

bool CTolvaneDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    // A registered message has no constant to switch on.
    if (m_nTaskbarCreated != 0 && message == m_nTaskbarCreated) {
        m_nTrayAddRetries = 0;
        AddTrayIcon();
        result = TRUE;
        return true;
    }
    switch (message) {
    case WM_WINDOWPOSCHANGING:
        if (!m_bShowAllowed) {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            pos->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
            pos->flags |= SWP_NOACTIVATE;
        }
        return false;
    case WM_SYSCOMMAND:
        if (wParam == SC_MINIMIZE || wParam == SC_CLOSE) {
            HideSettingsWindow();
            result = TRUE;
            return true;
        }
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            OpenAboutBox();
            result = TRUE;
            return true;
        }
        return false;
    case WM_PAINT:
        if (m_ctrlCentralIP.GetSafeHwnd() != nullptr)
            m_ctrlCentralIP.EnableWindow(false);
        if (OnPaint()) {
            result = TRUE;
            return true;
        }
        return false;
    case WM_QUERYDRAGICON:
        result = reinterpret_cast<INT_PTR>(m_hIcon);
        return true;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
        // The system is shutting down, or (WM_ENDSESSION with FALSE) it was
        // called off: a power-off slow to finish is on its way, not refused.
        if (m_pSocket != nullptr)
            m_pSocket->Engine().ShutdownSeen(message == WM_QUERYENDSESSION || wParam != FALSE);
        return false; // then the default handling: the session may end
    case tolvane::WM_TRAY_NOTIFY:
        OnTrayNotify(lParam);
        return false; // then the default handling
    case tolvane::WM_SHUTDOWN_PROMPT:
        if (m_pSocket != nullptr)
            m_countdown.ShowFor(m_pSocket->Engine(), static_cast<std::uint32_t>(wParam));
        result = TRUE;
        return true;
    case tolvane::WM_SERVICE_PROMPT:
        RunServicePrompt(static_cast<std::uint32_t>(lParam), static_cast<std::uint32_t>(wParam));
        result = TRUE;
        return true;
    case tolvane::WM_RECEIVER_STATE:
        UpdateTip();
        ::Shell_NotifyIconA(NIM_MODIFY, &m_nid);
        result = TRUE;
        return true;
    default:
        return false;
    }
}

void CTolvaneDlg::RunServicePrompt(std::uint32_t connection, std::uint32_t prompt)
{
    if (m_pServiceLink == nullptr)
        return;
    // A countdown already on the screen (this program's own, or one the
    // service asked for before it went and came back) answers this request
    // too. A prompt that could not open gets no answer: the service powers
    // off when none comes, as it does when nobody is there.
    m_countdown.Show(
        [this, connection, prompt](tolvane::PromptOutcome outcome) { AnswerService(connection, prompt, outcome); },
        [](DWORD) {});
}

void CTolvaneDlg::AnswerService(std::uint32_t connection, std::uint32_t prompt, tolvane::PromptOutcome outcome)
{
    using tolvane::PromptOutcome;
    const tolvane::PipeKind answer = outcome == PromptOutcome::Cancelled ? tolvane::PipeKind::Cancelled
                                     : outcome == PromptOutcome::RanOut  ? tolvane::PipeKind::RanOut
                                                                         : tolvane::PipeKind::Confirmed;
    // The service went while the countdown ran: nobody else will carry out
    // the command, so this program does.
    if (!m_pServiceLink->Answer(connection, prompt, answer) && m_pSocket != nullptr)
        m_pSocket->Engine().CarryOutOrphanedPrompt(outcome);
}

bool CTolvaneDlg::OnPaint()
{
    if (!::IsIconic(m_hWnd))
        return false; // the dialog paints itself
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &paint);
    return true;
}

void CTolvaneDlg::OnCancel()
{
    HideSettingsWindow();
}

void CTolvaneDlg::ShowSettingsWindow()
{
    m_bShowAllowed = true;
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
}

void CTolvaneDlg::HideSettingsWindow()
{
    ::ShowWindow(m_hWnd, SW_HIDE);
    m_bVisible = 0;
}

void CTolvaneDlg::OpenAboutBox()
{
    CAboutDlg about;
    about.DoModal(m_hWnd);
}

BOOL CTolvaneDlg::UpdateSettings(BOOL save)
{
    if (!save) {
        m_editCentralID.SetWindowText(tolvane::ReadSetting(SettingKey::CentralID).c_str());
        const auto address = tolvane::ParseDottedAddress(tolvane::ReadSetting(SettingKey::CentralIP).c_str());
        m_ctrlCentralIP.SetAddress(address[0], address[1], address[2], address[3]);
        // Ticked exactly when the frame handler and /configure read the value that way.
        m_btnEnable.SetCheck(CheckState(tolvane::ReadSwitch(SettingKey::Enable)));
        m_btnAutoShutDown.SetCheck(CheckState(tolvane::ReadSwitch(SettingKey::AutoShutDown)));
        m_btnAutoStart.SetCheck(CheckState(tolvane::ReadSwitch(SettingKey::AutoStart)));
        m_editAllowedSenders.SetWindowText(tolvane::ReadSetting(SettingKey::AllowedSenders).c_str());
        // Asked at every load: an admin may have fixed the rights meanwhile.
        // An administrator who cannot write is told why at Apply instead.
        ShowReadOnly(!tolvane::RunsAsAdministrator() && !tolvane::CanWriteConfig());
        UpdateControls();
        return TRUE;
    }

    // Checked before anything is written: a list the agent would refuse
    // entirely must not be saved, and nothing else with it.
    const tolvane::ParsedSenderList senders = tolvane::ParseSenderList(m_editAllowedSenders.GetWindowText());
    if (!senders.Ok()) {
        const std::string message =
            tolvane::FormatResource(IDS_SAVE_BAD_SENDERS, {tolvane::SenderListProblemText(senders)});
        ::MessageBoxA(m_hWnd, message.c_str(), LoadText(IDS_SAVE_CAPTION).c_str(), MB_ICONWARNING | MB_OK);
        ::SetFocus(m_editAllowedSenders.GetSafeHwnd());
        return FALSE;
    }

    // From the read of the values before to the last write: the receiver
    // storing CentralIP or /configure meanwhile waits its turn.
    std::optional<tolvane::ConfigLock> turn(std::in_place, tolvane::ConfigFilePath());
    const tolvane::SettingValues before = tolvane::ReadFormSettings();
    // Every value is written even after one failed, so what can be saved is.
    bool written = true;
    auto write = [&written](SettingKey key, const std::string& text) {
        written = tolvane::WriteSetting(key, text) && written;
    };
    write(SettingKey::CentralID, m_editCentralID.GetWindowText().substr(0, 255));
    BYTE f0 = 0, f1 = 0, f2 = 0, f3 = 0;
    m_ctrlCentralIP.GetAddress(f0, f1, f2, f3);
    write(SettingKey::CentralIP, AddressText(f0, f1, f2, f3));
    const int autoStart = m_btnAutoStart.GetCheck();
    const struct {
        const tolvane::Button& box;
        SettingKey key;
    } checks[] = {{m_btnEnable, SettingKey::Enable},
                  {m_btnAutoShutDown, SettingKey::AutoShutDown},
                  {m_btnAutoStart, SettingKey::AutoStart}};
    for (const auto& check : checks)
        write(check.key, std::to_string(check.box.GetCheck()));
    // Only a change is written: a file that never had the key does not get an empty one.
    if (senders.Canonical() != tolvane::ReadSetting(SettingKey::AllowedSenders))
        write(SettingKey::AllowedSenders, senders.Canonical());
    turn.reset();
    const long autoStartStatus = tolvane::SetAutoStart(autoStart);
    // Where the program writes HKLM anyway; without the rights it fails quietly
    // and the events are still written, only shown without their texts.
    tolvane::RegisterEventLogSource();
    tolvane::Audit().RecordSettingsSaved(before);
    // Clearing an entry that is not there leaves things as the user wants them.
    const bool autoStartDone =
        autoStartStatus == ERROR_SUCCESS || (autoStart == 0 && autoStartStatus == ERROR_FILE_NOT_FOUND);
    if (written && autoStartDone)
        return TRUE;

    std::string message;
    if (!written) {
        message = tolvane::FormatResource(IDS_SAVE_CONFIG_FAILED, {tolvane::ConfigFilePath()});
    }
    if (!autoStartDone) {
        message += message.empty() ? "" : "\n\n";
        message += tolvane::FormatResource(IDS_SAVE_AUTOSTART_FAILED, {autoStartStatus});
    }
    ::MessageBoxA(m_hWnd, message.c_str(), LoadText(IDS_SAVE_CAPTION).c_str(), MB_ICONWARNING | MB_OK);
    return FALSE;
}

void CTolvaneDlg::UpdateControls()
{
    const bool enabled = m_btnEnable.GetCheck() == BST_CHECKED && !m_bReadOnly;
    m_editCentralID.EnableWindow(enabled);
    m_btnAutoShutDown.EnableWindow(enabled);
    m_btnApply.EnableWindow(!m_bReadOnly);
}

void CTolvaneDlg::ShowReadOnly(bool readOnly)
{
    m_bReadOnly = readOnly;
    HWND note = GetDlgItem(IDC_READ_ONLY_NOTE);
    if (readOnly)
        ::SetWindowTextA(note, LoadText(IDS_FORM_READ_ONLY).c_str());
    ::ShowWindow(note, readOnly ? SW_SHOW : SW_HIDE);
    ::ShowWindow(m_btnApply.GetSafeHwnd(), readOnly ? SW_HIDE : SW_SHOW);
    m_btnEnable.EnableWindow(!readOnly);
    m_btnAutoStart.EnableWindow(!readOnly);
    m_editAllowedSenders.EnableWindow(!readOnly);
}

void CTolvaneDlg::OnApply()
{
    if (m_bReadOnly)
        return; // Enter still reaches the hidden default button
    // A failed save keeps Apply enabled, so the user can try again.
    if (!UpdateSettings(TRUE))
        return;
    // Disabling the focused button would leave the keyboard nowhere.
    if (::GetFocus() == m_btnApply.GetSafeHwnd())
        ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, FALSE);
    m_btnApply.EnableWindow(false);
}

void CTolvaneDlg::AddTrayIcon()
{
    m_nid.cbSize = NOTIFYICONDATAA_V3_SIZE;
    m_nid.hWnd = m_hWnd;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = tolvane::WM_TRAY_NOTIFY;
    UpdateTip();
    m_nid.uID = kTrayIconId;
    m_nid.hIcon = m_hIcon;
    // At logon the shell may not be ready yet: try again for a while.
    if (!::Shell_NotifyIconA(NIM_ADD, &m_nid))
        ::SetTimer(m_hWnd, kTrayRetryTimer, kTrayRetryMillis, nullptr);
}

void CTolvaneDlg::UpdateTip()
{
    // While the service is connected it listens in our place: its state is
    // the one that counts.
    const std::optional<tolvane::CUdpSocket::ListenState> service =
        m_pServiceLink != nullptr ? m_pServiceLink->ServiceListenState() : std::nullopt;
    tolvane::CUdpSocket::ListenState state;
    if (service)
        state = *service;
    else if (m_pSocket != nullptr)
        state = m_pSocket->GetListenState();
    // A receiver that does not listen says so and why, before anything else.
    if (!state.listening && !state.reason.empty()) {
        m_strTip = tolvane::FormatText(tolvane::kTextNotListening, state.reason.c_str());
    } else {
        const UINT tip = service && service->listening ? IDS_TRAY_TIP_SERVICE : IDS_TRAY_TIP;
        m_strTip = tolvane::FormatResource(tip, {tolvane::ReadSetting(SettingKey::CentralID)});
    }
    CopyBounded(m_nid.szTip, sizeof m_nid.szTip, m_strTip);
}

void CTolvaneDlg::OnTrayNotify(LPARAM mouseMessage)
{
    if (mouseMessage == WM_LBUTTONDOWN) {
        if (m_bVisible) {
            HideSettingsWindow();
        } else {
            ShowSettingsWindow();
            m_bVisible = 1;
            UpdateSettings(FALSE);
        }
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        ShowTrayMenu();
    }
    // Any touch of the icon, moves included, refreshes the tooltip.
    UpdateTip();
    ::Shell_NotifyIconA(NIM_MODIFY, &m_nid);
}

void CTolvaneDlg::ShowTrayMenu()
{
    const tolvane::UniqueMenu menu(::LoadMenuA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_TRAY_MENU)));
    if (!menu)
        return;
    HMENU popup = ::GetSubMenu(menu.Get(), 0);
    tolvane::Application* app = tolvane::Application::Current();
    HWND owner = app != nullptr && app->m_hMainWnd != nullptr ? app->m_hMainWnd : m_hWnd;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // The owner must be the foreground window, or the menu stays open when
    // the user clicks elsewhere; the posted message lets it close properly.
    ::SetForegroundWindow(owner);
    ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, owner, nullptr);
    ::PostMessageA(owner, WM_NULL, 0, 0);
}

void CTolvaneDlg::AskExit()
{
    const std::string question = LoadText(IDS_EXIT_QUESTION);
    const std::string caption = LoadText(IDS_EXIT_CAPTION);
    if (::MessageBoxA(nullptr, question.c_str(), caption.c_str(), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    ::KillTimer(m_hWnd, kTrayRetryTimer);
    ::Shell_NotifyIconA(NIM_DELETE, &m_nid);
    // An open countdown must not power off a program the user has ended.
    m_countdown.CancelOpen();
    EndDialog(IDCANCEL);
}
