#include "DlgShutDown.h"

#include "ScreenPlace.h"
#include "resource.h"

#include <exception>
#include <utility>

namespace tolvane {

namespace {

constexpr UINT_PTR kCountdownTimer = 1;
constexpr UINT kTickMs = 1000;
constexpr COLORREF kCountdownColor = RGB(255, 0, 0);

HICON LoadMainIcon(int sizeMetricX, int sizeMetricY)
{
    return static_cast<HICON>(::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON,
                                           ::GetSystemMetrics(sizeMetricX), ::GetSystemMetrics(sizeMetricY), 0));
}

} // namespace

CDlgShutDown::CDlgShutDown() : Dialog(IDD_SHUTDOWN) {}

BOOL CDlgShutDown::OnInitDialog()
{
    m_hIcon.Reset(LoadMainIcon(SM_CXICON, SM_CYICON));
    m_hIconSmall.Reset(LoadMainIcon(SM_CXSMICON, SM_CYSMICON));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon.Get()));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIconSmall.Get()));

    // One font for the window's life. The label paints with the font it was
    // given, whatever is selected while its colours are asked for.
    // 24 pixels at 100 %, grown with the screen's scale like the rest of the
    // dialog, so the seconds keep their size beside the text at 150 %.
    LOGFONTA font{};
    font.lfHeight = ScaleToScreen(24);
    lstrcpynA(font.lfFaceName, "Tahoma", LF_FACESIZE);
    m_fontCountdown.Reset(::CreateFontIndirectA(&font));
    ::SendDlgItemMessageA(m_hWnd, IDC_COUNTDOWN, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontCountdown.Get()), FALSE);

    m_nCountdown = kCountdownSeconds;
    ::SetTimer(m_hWnd, kCountdownTimer, kTickMs, nullptr);
    ComeForward();
    return TRUE; // focus to the first tab stop, the shut-down button
}

void CDlgShutDown::ComeForward()
{
    // A program in the background may not take the foreground: Windows only
    // flashes its taskbar button, and a student in a maximised program would
    // never see the countdown. Topmost keeps it above every ordinary window
    // until it ends, even when the student clicks into that program.
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Flashes until it is the foreground window, should the request below be refused.
    FLASHWINFO flash{sizeof flash, m_hWnd, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    ::FlashWindowEx(&flash);
    ::SetForegroundWindow(m_hWnd);
}

void CDlgShutDown::OnDecided(DecidedHandler handler)
{
    if (Decided())
        handler(m_outcome);
    else
        m_handlers.push_back(std::move(handler));
}

void CDlgShutDown::Decide(Outcome outcome)
{
    if (Decided() || outcome == Outcome::Open)
        return;
    m_outcome = outcome;
    if (m_hWnd != nullptr)
        ::KillTimer(m_hWnd, kCountdownTimer);
    EndDialog(outcome == Outcome::Cancelled ? IDCANCEL : IDOK);
    // Every handler is told, even when one fails; the first failure is then
    // passed on to the dialog's guard.
    std::exception_ptr failure;
    const std::vector<DecidedHandler> handlers = std::move(m_handlers);
    m_handlers.clear();
    for (const DecidedHandler& handler : handlers) {
        try {
            handler(outcome);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool CDlgShutDown::OnCommand(WORD id, WORD code, HWND control)
{
    if (id == IDC_SHUTDOWN_NOW) {
        Decide(Outcome::Confirmed);
        return true;
    }
    return Dialog::OnCommand(id, code, control); // IDOK, IDCANCEL (also Esc and the close box)
}

void CDlgShutDown::OnTimer(UINT_PTR id)
{
    if (id != kCountdownTimer || m_nCountdown < 0 || Decided())
        return;
    ::SetDlgItemInt(m_hWnd, IDC_COUNTDOWN, static_cast<UINT>(m_nCountdown), TRUE);
    if (--m_nCountdown == -1)
        Decide(Outcome::RanOut);
}

bool CDlgShutDown::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (message) {
    case WM_CTLCOLORSTATIC: {
        if (reinterpret_cast<HWND>(lParam) != GetDlgItem(IDC_COUNTDOWN))
            return false; // the other statics keep the dialog's colours
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, kCountdownColor);
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        ::SelectObject(dc, m_fontCountdown.Get());
        // The dialog's own background: the label erases with it, so a shorter
        // number leaves nothing of the previous one behind.
        result = reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
        return true;
    }
    case WM_DESTROY:
        ::KillTimer(m_hWnd, kCountdownTimer);
        return false;
    default:
        return false;
    }
}

} // namespace tolvane
