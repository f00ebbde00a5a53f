#include "TolvaneApp.h"

#include "TolvaneDlg.h"
#include "resource.h"

#include <commctrl.h>

CTolvaneApp theApp;

BOOL CTolvaneApp::InitInstance()
{
    // The main window's caption is the single-instance key; a second copy
    // ends silently and the first goes on.
    char caption[64] = "";
    ::LoadStringA(m_hInstance, IDS_MAIN_CAPTION, caption, sizeof caption);
    if (::FindWindowA(nullptr, caption) != nullptr)
        return FALSE;

    // The IP address control is one of the internet classes.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES;
    ::InitCommonControlsEx(&controls);

    CTolvaneDlg dlg;
    dlg.DoModal();
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return theApp.Run(instance);
}
