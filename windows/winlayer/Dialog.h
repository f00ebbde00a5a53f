// A dialog window made from a template: modal (with a message loop of our own,
// so accelerators and modeless dialogs get their keys) or modeless.
#pragma once

#include <windows.h>

#include <functional>

namespace tolvane {

class Dialog {
public:
    explicit Dialog(UINT templateId);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally on the calling thread; returns the EndDialog result.
    INT_PTR DoModal(HWND parent = nullptr);
    // Creates the dialog modeless; it stays until its window is destroyed.
    bool Create(HWND parent);
    // Ends a modal dialog: its window goes at once and the loop returns
    // result; a second call changes nothing. Hides a modeless one.
    void EndDialog(INT_PTR result);

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    bool IsModal() const { return m_bModal; }

    // Told what a C++ exception said that a dialog's handler let out: it stops
    // at the dialog procedure, never crossing into the system, and the
    // program goes on. Set once at start-up, before a second thread runs; the
    // same reporter hears every guarded entry (EntryGuard.h).
    static void SetExceptionReporter(std::function<void(const char* what)> reporter);

    // Offered every message the modal loop takes before it is dispatched;
    // true when it was handled. The default lets dialogs do their keyboard work.
    virtual BOOL PreTranslateMessage(MSG* msg);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    // Commands; true when handled. The default maps IDOK and IDCANCEL to OnOK and OnCancel.
    virtual bool OnCommand(WORD id, WORD code, HWND control);
    virtual bool OnNotify(NMHDR* header, LRESULT& result);
    virtual void OnTimer(UINT_PTR) {}
    // Any other message; true when handled, with the dialog procedure's result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CloseModalWindow();

    UINT m_templateId;
    bool m_bModal = false;
    bool m_bEndModal = false;
    bool m_bInModalLoop = false; // past WM_INITDIALOG, so the window may go
    HWND m_hWndDisabledParent = nullptr;
    INT_PTR m_nModalResult = IDCANCEL;
};

} // namespace tolvane
