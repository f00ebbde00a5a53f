// Thin wrappers over the common controls the windows use: a window handle and
// the few messages we send to it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace tolvane {

class Control {
public:
    void Attach(HWND hwnd) { m_hWnd = hwnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    void EnableWindow(bool enable) const { ::EnableWindow(m_hWnd, enable ? TRUE : FALSE); }
    bool IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd) != FALSE; }
    void SetWindowText(const char* text) const { ::SetWindowTextA(m_hWnd, text); }
    std::string GetWindowText() const;

protected:
    HWND m_hWnd = nullptr;
};

class Button : public Control {
public:
    int GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int state) const { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(state), 0); }
};

class Edit : public Control {
public:
    void SetLimitText(int limit) const { ::SendMessageA(m_hWnd, EM_SETLIMITTEXT, static_cast<WPARAM>(limit), 0); }
};

class IpAddressCtrl : public Control {
public:
    void SetAddress(BYTE f0, BYTE f1, BYTE f2, BYTE f3) const
    {
        ::SendMessageA(m_hWnd, IPM_SETADDRESS, 0, MAKEIPADDRESS(f0, f1, f2, f3));
    }
    // The four fields, first to last.
    void GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const;
};

class ListView : public Control {
public:
    int GetItemCount() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }
    void DeleteAllItems() const { ::SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0); }
    int InsertColumn(int column, const char* heading, int width) const;
    int InsertItem(int item, const char* text) const;
    void SetItemText(int item, int subItem, const char* text) const;
    std::string GetItemText(int item, int subItem) const;
    int GetColumnCount() const;
    void EnsureVisible(int item) const { ::SendMessageA(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE); }
};

} // namespace tolvane
