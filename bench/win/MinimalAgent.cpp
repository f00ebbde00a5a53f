// The floor for start-up time and idle memory on this platform: a hidden
// dialog and a thread blocked in recvfrom, nothing else.
#include <winsock2.h>
#include <windows.h>

namespace {

DWORD WINAPI ReceiveLoop(LPVOID)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(8001);
    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    char buffer[1024];
    for (;;)
        if (recv(s, buffer, sizeof buffer, 0) == SOCKET_ERROR)
            Sleep(10);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    HWND window = CreateWindowExA(0, "#32770", "Minimal Agent", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    CreateThread(nullptr, 0, ReceiveLoop, nullptr, 0, nullptr);
    MSG msg;
    while (IsWindow(window) && GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
