#include "Dialog.h"

#include "EntryGuard.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// The open dialogs, modeless and modal, so every modal loop can give them
// their Tab, Enter and Esc: a modal dialog whose loop is covered by another
// window's loop still takes its keys. A window belongs to the thread that
// made it, and only that thread's loops may offer it messages: the list is
// per thread.
thread_local std::vector<HWND> t_dialogs;

void RegisterDialog(HWND hwnd)
{
    t_dialogs.push_back(hwnd);
}

void UnregisterDialog(HWND hwnd)
{
    t_dialogs.erase(std::remove(t_dialogs.begin(), t_dialogs.end(), hwnd), t_dialogs.end());
}

bool OfferToOpenDialogs(MSG* msg)
{
    // A copy: IsDialogMessage dispatches, and a handler may create or destroy a dialog.
    const std::vector<HWND> dialogs = t_dialogs;
    for (HWND dialog : dialogs)
        if (::IsWindow(dialog) && (msg->hwnd == dialog || ::IsChild(dialog, msg->hwnd)) &&
            ::IsDialogMessageA(dialog, msg))
            return true;
    return false;
}

} // namespace

void Dialog::SetExceptionReporter(std::function<void(const char* what)> reporter)
{
    tolvane::SetExceptionReporter(std::move(reporter));
}

Dialog::Dialog(UINT templateId) : m_templateId(templateId) {}

Dialog::~Dialog()
{
    // The procedure must not reach a half-destroyed object through the slot.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        ::SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
        UnregisterDialog(m_hWnd);
        ::DestroyWindow(m_hWnd);
    }
}

INT_PTR Dialog::DoModal(HWND parent)
{
    m_bModal = true;
    m_bEndModal = false;
    m_bInModalLoop = false;
    m_nModalResult = IDCANCEL;
    m_hWndDisabledParent = nullptr;
    const bool parentWasEnabled = parent != nullptr && ::IsWindowEnabled(parent);
    if (::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), parent, DialogProc,
                             reinterpret_cast<LPARAM>(this)) == nullptr) {
        m_bModal = false;
        return -1;
    }
    if (parentWasEnabled) {
        ::EnableWindow(parent, FALSE);
        m_hWndDisabledParent = parent;
    }
    if (m_hWnd != nullptr)
        RegisterDialog(m_hWnd);

    m_bInModalLoop = true;
    MSG msg;
    while (!m_bEndModal) {
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0)
                ::PostQuitMessage(static_cast<int>(msg.wParam)); // let the outer loop see it too
            break;
        }
        if (!PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    m_bInModalLoop = false;

    CloseModalWindow();
    m_bModal = false;
    return m_nModalResult;
}

void Dialog::CloseModalWindow()
{
    // Re-enable the parent before the dialog goes, or Windows activates another application.
    if (m_hWndDisabledParent != nullptr) {
        ::EnableWindow(m_hWndDisabledParent, TRUE);
        m_hWndDisabledParent = nullptr;
    }
    HWND hwnd = m_hWnd;
    if (hwnd != nullptr) {
        ::SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        UnregisterDialog(hwnd);
        m_hWnd = nullptr;
        ::DestroyWindow(hwnd);
    }
}

bool Dialog::Create(HWND parent)
{
    m_bModal = false;
    HWND hwnd = ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), parent, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (hwnd == nullptr)
        return false;
    RegisterDialog(hwnd);
    return true;
}

void Dialog::EndDialog(INT_PTR result)
{
    if (m_bModal) {
        if (m_bEndModal)
            return; // the first result stands
        m_nModalResult = result;
        m_bEndModal = true;
        // Gone at once, not when our loop next runs: another window's modal
        // loop may be running over ours, for as long as its user likes.
        if (m_bInModalLoop)
            CloseModalWindow();
        ::PostMessageA(nullptr, WM_NULL, 0, 0); // wake the loop
    } else if (m_hWnd != nullptr) {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

BOOL Dialog::PreTranslateMessage(MSG* msg)
{
    if (m_hWnd != nullptr && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)) && ::IsDialogMessageA(m_hWnd, msg))
        return TRUE;
    return OfferToOpenDialogs(msg) ? TRUE : FALSE;
}

bool Dialog::OnCommand(WORD id, WORD, HWND)
{
    switch (id) {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    default:
        return false;
    }
}

bool Dialog::OnNotify(NMHDR*, LRESULT&)
{
    return false;
}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&)
{
    return false;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        self->m_hWnd = hwnd;
        ::SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Dialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    // Messages arrive before WM_INITDIALOG (WM_SETFONT) and after the object went.
    if (self == nullptr)
        return FALSE;
    INT_PTR result = FALSE;
    GuardedCall([&] { result = self->HandleMessage(message, wParam, lParam); });
    return result;
}

INT_PTR Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
    case WM_NOTIFY: {
        LRESULT result = 0;
        if (!OnNotify(reinterpret_cast<NMHDR*>(lParam), result))
            return FALSE;
        ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return TRUE;
    case WM_NCDESTROY: {
        UnregisterDialog(m_hWnd);
        ::SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
        m_hWnd = nullptr;
        return FALSE;
    }
    default: {
        INT_PTR result = FALSE;
        return OnMessage(message, wParam, lParam, result) ? result : FALSE;
    }
    }
}

} // namespace tolvane
