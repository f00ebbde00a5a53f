// The floor for start-up time and idle memory on this platform: a hidden
// dialog and a thread blocked in recvfrom, nothing else. Given a file name,
// it also writes each datagram's sender address into that file: the floor
// for the time from a datagram to a file written.
#include <winsock2.h>
#include <windows.h>

namespace {

DWORD WINAPI ReceiveLoop(LPVOID markFile)
{
    const char* mark = static_cast<const char*>(markFile);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(8001);
    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    char buffer[1024];
    for (;;) {
        sockaddr_in sender{};
        int length = sizeof sender;
        if (recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length) == SOCKET_ERROR) {
            Sleep(10);
            continue;
        }
        if (*mark == '\0')
            continue;
        const char* address = inet_ntoa(sender.sin_addr);
        HANDLE file = CreateFileA(mark, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, address, lstrlenA(address), &written, nullptr);
            CloseHandle(file);
        }
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    HWND window = CreateWindowExA(0, "#32770", "Minimal Agent", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    CreateThread(nullptr, 0, ReceiveLoop, commandLine, 0, nullptr);
    MSG msg;
    while (IsWindow(window) && GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
