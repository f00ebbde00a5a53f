// The one application object of the process: WinMain hands control to it.
#pragma once

#include <windows.h>

namespace tolvane {

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start-up; the program ends when it returns FALSE.
    virtual BOOL InitInstance() = 0;
    int Run(HINSTANCE instance);

    static Application* Current() { return s_pCurrent; }
    HINSTANCE m_hInstance = nullptr;
    HWND m_hMainWnd = nullptr; // the main window, owner of pop-up menus

private:
    static Application* s_pCurrent;
};

} // namespace tolvane
