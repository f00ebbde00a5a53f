#include "Application.h"

namespace tolvane {

Application* Application::s_pCurrent = nullptr;

Application::Application()
{
    s_pCurrent = this;
}

Application::~Application()
{
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
}

int Application::Run(HINSTANCE instance)
{
    m_hInstance = instance;
    if (!InitInstance())
        return 0;
    // A dialog application ends with InitInstance; a program that goes on would
    // run its message loop here.
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return 0;
}

} // namespace tolvane
