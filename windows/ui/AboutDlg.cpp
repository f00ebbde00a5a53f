#include "AboutDlg.h"

#include "ScreenPlace.h"
#include "resource.h"

CAboutDlg::CAboutDlg() : Dialog(IDD_ABOUTBOX) {}

BOOL CAboutDlg::OnInitDialog()
{
    // Over the main window when it is shown; the main window is often hidden
    // in the tray, and then the box goes to the middle of the work area.
    RECT box;
    ::GetWindowRect(m_hWnd, &box);
    RECT area;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner))
        ::GetWindowRect(owner, &area);
    else
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;

    // Keep the whole box on the monitor the owner is on.
    const POINT place = tolvane::KeepOnWorkArea(x, y, width, height);
    ::SetWindowPos(m_hWnd, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}
