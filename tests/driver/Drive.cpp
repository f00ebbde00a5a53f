// tolvane-drive: one action on another process's windows per call, for the
// end-to-end tests. Captions come as UTF-8 on the Linux side; Wine hands them
// to us as UTF-16, and we look windows up by their code-page text.
//
// Exit status: 0 done, 1 window or control not found, 2 bad usage.

#include "PrivateMessages.h"

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <iphlpapi.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kNotFound = 1;
constexpr int kUsage = 2;

// Long enough for a busy program, short enough that a hung one fails the test
// instead of the whole run.
constexpr UINT kSendTimeoutMs = 5000;

constexpr UINT kTrayCallback = tolvane::WM_TRAY_NOTIFY;
constexpr WPARAM kTrayIconId = 133;
constexpr UINT kMenuGetHandle = 0x01E1; // MN_GETHMENU

std::string ToAnsi(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(lstrlenA(out.c_str()));
    return out;
}

std::vector<std::string> Arguments()
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(ToAnsi(wide[i]));
    LocalFree(wide);
    return args;
}

long ParseNumber(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 0);
}

int Print(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    return kOk;
}

int Print(long long value)
{
    return Print(std::to_string(value));
}

int NotFound(const std::string& what)
{
    std::fprintf(stderr, "tolvane-drive: %s not found\n", what.c_str());
    return kNotFound;
}

bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr)
{
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutA(hwnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                               result ? result : &ignored) != 0;
}

std::string WindowText(HWND hwnd)
{
    DWORD_PTR length = 0;
    if (!Send(hwnd, WM_GETTEXTLENGTH, 0, 0, &length))
        return {};
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    Send(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied);
    text.resize(lstrlenA(text.c_str()));
    return text;
}

std::string ClassName(HWND hwnd)
{
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// Memory in the target process: the list view and the IP address control
// write their answers through pointers that must be valid over there.
class RemoteBuffer {
public:
    RemoteBuffer(HWND owner, SIZE_T size) : m_size(size)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(owner, &pid);
        m_process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process)
            m_address = VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer()
    {
        if (m_address)
            VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
        if (m_process)
            CloseHandle(m_process);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool Valid() const { return m_address != nullptr; }
    char* At(SIZE_T offset) const { return static_cast<char*>(m_address) + offset; }
    bool Write(SIZE_T offset, const void* data, SIZE_T size) const
    {
        return offset + size <= m_size && WriteProcessMemory(m_process, At(offset), data, size, nullptr);
    }
    bool Read(SIZE_T offset, void* data, SIZE_T size) const
    {
        return offset + size <= m_size && ReadProcessMemory(m_process, At(offset), data, size, nullptr);
    }

private:
    HANDLE m_process = nullptr;
    void* m_address = nullptr;
    SIZE_T m_size;
};

HWND FindTop(const std::string& caption)
{
    return FindWindowA(nullptr, caption.c_str());
}

HWND FindControl(HWND top, long id)
{
    return id == 0 ? top : GetDlgItem(top, static_cast<int>(id));
}

// The open pop-up menu: a visible window of the system menu class.
HWND FindPopupMenu()
{
    struct Search {
        static BOOL CALLBACK Visit(HWND hwnd, LPARAM param)
        {
            if (!IsWindowVisible(hwnd) || ClassName(hwnd) != "#32768")
                return TRUE;
            *reinterpret_cast<HWND*>(param) = hwnd;
            return FALSE;
        }
    };
    HWND found = nullptr;
    EnumWindows(Search::Visit, reinterpret_cast<LPARAM>(&found));
    return found;
}

struct MenuItem {
    bool separator;
    std::string text;
};

std::vector<MenuItem> MenuItems(HWND menuWindow)
{
    DWORD_PTR handle = 0;
    Send(menuWindow, kMenuGetHandle, 0, 0, &handle);
    HMENU menu = reinterpret_cast<HMENU>(handle);
    std::vector<MenuItem> items;
    int count = menu ? GetMenuItemCount(menu) : -1;
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        GetMenuItemInfoA(menu, i, TRUE, &info);
        items.push_back({(info.fType & MFT_SEPARATOR) != 0, text});
    }
    return items;
}

void PostKey(HWND hwnd, WORD vk)
{
    PostMessageA(hwnd, WM_KEYDOWN, vk, 1);
    PostMessageA(hwnd, WM_KEYUP, vk, 0xC0000001);
}

// Runs exe as a user without administrator rights would: the Administrators
// group of our token is kept for denial only. Waits for it and returns its
// exit code, so the caller can treat this process as the program.
int RunWithoutAdministrators(const std::string& exe)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    HANDLE own = nullptr;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own))
        return kUsage;
    SID_AND_ATTRIBUTES administrators{sid, 0};
    HANDLE limited = nullptr;
    const BOOL made = CreateRestrictedToken(own, 0, 1, &administrators, 0, nullptr, 0, nullptr, &limited);
    CloseHandle(own);
    if (!made)
        return kUsage;
    std::string commandLine = "\"" + exe + "\"";
    std::string folder = exe.substr(0, exe.find_last_of('\\') + 1);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessAsUserA(limited, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                              folder.c_str(), &startup, &process);
    CloseHandle(limited);
    if (!started)
        return NotFound(exe);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

int Usage()
{
    std::fputs("usage: tolvane-drive find|count|visible|exstyle CAPTION | fit CAPTION POINTS FACE\n"
               "       tolvane-drive text|checked|enabled|shown|click|command|rows|ip CAPTION ID\n"
               "       tolvane-drive settext CAPTION ID TEXT\n"
               "       tolvane-drive syscommand CAPTION SC | key CAPTION VK | tray CAPTION LPARAM\n"
               "       tolvane-drive msgbox CAPTION | answer CAPTION ID\n"
               "       tolvane-drive menu | menupick INDEX | tooltip | acp | dpi | sleep SECONDS\n"
               "       tolvane-drive limited EXE | pipe HEX... | squat SECONDS | stallpipe SECONDS\n"
               "       tolvane-drive holdpipe SECONDS CAPTION HEX... | servepipe SECONDS HEX...\n"
               "       tolvane-drive idlepipes COUNT SECONDS | floodpipe SECONDS\n"
               "       tolvane-drive stealpipe SECONDS CAPTION [PROMPT]\n"
               "       tolvane-drive cover SECONDS | adapter MAC | manifest EXE SETTING\n",
               stderr);
    return kUsage;
}

int ListRows(HWND list)
{
    DWORD_PTR header = 0;
    DWORD_PTR columns = 0;
    Send(list, LVM_GETHEADER, 0, 0, &header);
    if (header)
        Send(reinterpret_cast<HWND>(header), HDM_GETITEMCOUNT, 0, 0, &columns);
    if (columns == 0)
        columns = 1;

    constexpr SIZE_T kTextSize = 4096;
    RemoteBuffer remote(list, sizeof(LVITEMA) + kTextSize);
    if (!remote.Valid())
        return NotFound("memory in the target process");

    // The program adds rows between our messages: a table whose row count
    // changed while it was read is read again, so no half-read table is
    // reported.
    std::string out;
    for (int attempt = 0; attempt < 10; ++attempt) {
        DWORD_PTR rows = 0;
        Send(list, LVM_GETITEMCOUNT, 0, 0, &rows);
        out.clear();
        for (DWORD_PTR row = 0; row < rows; ++row) {
            for (DWORD_PTR column = 0; column < columns; ++column) {
                LVITEMA item{};
                item.iSubItem = static_cast<int>(column);
                item.pszText = remote.At(sizeof(LVITEMA));
                item.cchTextMax = kTextSize;
                char text[kTextSize] = {};
                remote.Write(sizeof(LVITEMA), text, 1);
                remote.Write(0, &item, sizeof item);
                Send(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(remote.At(0)));
                remote.Read(sizeof(LVITEMA), text, kTextSize);
                text[kTextSize - 1] = '\0';
                if (column)
                    out += '\t';
                out += text;
            }
            out += '\n';
        }
        DWORD_PTR after = 0;
        Send(list, LVM_GETITEMCOUNT, 0, 0, &after);
        if (after == rows)
            break;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kOk;
}

int IpAddress(HWND control)
{
    RemoteBuffer remote(control, sizeof(DWORD));
    if (!remote.Valid())
        return NotFound("memory in the target process");
    DWORD address = 0;
    remote.Write(0, &address, sizeof address);
    Send(control, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(remote.At(0)));
    remote.Read(0, &address, sizeof address);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(FIRST_IPADDRESS(address)),
                  unsigned(SECOND_IPADDRESS(address)), unsigned(THIRD_IPADDRESS(address)),
                  unsigned(FOURTH_IPADDRESS(address)));
    return Print(text);
}

// The message text of a message box: Wine and Windows give its static the id
// 0xFFFF; otherwise take the first static with text.
int MessageBoxText(HWND box)
{
    if (HWND text = GetDlgItem(box, 0xFFFF)) {
        std::string s = WindowText(text);
        if (!s.empty())
            return Print(s);
    }
    struct Search {
        static BOOL CALLBACK Visit(HWND child, LPARAM param)
        {
            if (ClassName(child) != "Static")
                return TRUE;
            std::string text = WindowText(child);
            if (text.empty())
                return TRUE;
            *reinterpret_cast<std::string*>(param) = text;
            return FALSE;
        }
    };
    std::string found;
    EnumChildWindows(box, Search::Visit, reinterpret_cast<LPARAM>(&found));
    return Print(found);
}

// The text of the tooltip on the screen, whichever process shows it: the tray
// icon's tooltip belongs to the shell. A tooltip control answers WM_GETTEXT
// with the tip it shows.
int ShownTooltip()
{
    struct Search {
        static BOOL CALLBACK Visit(HWND hwnd, LPARAM param)
        {
            if (!IsWindowVisible(hwnd) || ClassName(hwnd) != TOOLTIPS_CLASSA)
                return TRUE;
            *reinterpret_cast<HWND*>(param) = hwnd;
            return FALSE;
        }
    };
    HWND found = nullptr;
    EnumWindows(Search::Visit, reinterpret_cast<LPARAM>(&found));
    if (!found)
        return NotFound("a shown tooltip");
    return Print(WindowText(found));
}

int PressKey(HWND top, WORD vk)
{
    SetForegroundWindow(top);
    // Keyboard input goes to the foreground window; give the switch a moment.
    for (int i = 0; i < 50 && GetForegroundWindow() != top; ++i)
        Sleep(20);
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = vk;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
    return kOk;
}

int PickMenuItem(HWND menuWindow, long index)
{
    std::vector<MenuItem> items = MenuItems(menuWindow);
    // Wine keeps menus in the owning process: from here they read as empty.
    if (items.empty())
        return NotFound("readable items in the pop-up menu");
    if (index < 0 || index >= static_cast<long>(items.size()) || items[index].separator)
        return NotFound("menu item " + std::to_string(index));
    // No item is selected when the menu opens; each Down moves to the next
    // item that is not a separator.
    int downs = 1;
    for (long i = 0; i < index; ++i)
        downs += items[i].separator ? 0 : 1;
    for (int i = 0; i < downs; ++i)
        PostKey(menuWindow, VK_DOWN);
    PostKey(menuWindow, VK_RETURN);
    return kOk;
}

// Commands on a control of a top-level window found by caption.
int ControlCommand(const std::string& command, const std::vector<std::string>& args)
{
    HWND top = FindTop(args[1]);
    if (!top)
        return NotFound("window '" + args[1] + "'");
    long id = ParseNumber(args[2]);
    if (command == "click" || command == "command") {
        HWND control = id ? GetDlgItem(top, id) : nullptr;
        WORD code = command == "click" ? BN_CLICKED : 0;
        PostMessageA(top, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
        return kOk;
    }
    HWND control = FindControl(top, id);
    if (!control)
        return NotFound("control " + args[2]);
    if (command == "text")
        return Print(id == 0 ? WindowText(top) : WindowText(control));
    if (command == "checked") {
        DWORD_PTR state = 0;
        Send(control, BM_GETCHECK, 0, 0, &state);
        return Print(static_cast<long long>(state));
    }
    if (command == "enabled")
        return Print(IsWindowEnabled(control) ? 1 : 0);
    if (command == "shown")
        return Print(IsWindowVisible(control) ? 1 : 0);
    if (command == "rows")
        return ListRows(control);
    if (command == "ip")
        return IpAddress(control);
    if (command == "settext") {
        if (args.size() != 4)
            return Usage();
        Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[3].c_str()));
        return kOk;
    }
    return Usage();
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The service's pipe, opened the way any local program could; tries for 5 s.
HANDLE OpenServicePipe()
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 50 && pipe == INVALID_HANDLE_VALUE; ++tries) {
        // All that the pipe's access list grants an interactive user.
        pipe = CreateFileA("\\\\.\\pipe\\Tolvane", FILE_GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            Sleep(100);
    }
    return pipe;
}

// Says what it holds, keeps the pipe for SECONDS doing nothing with it, then lets go.
int HoldIdle(HANDLE pipe, const char* said, long seconds)
{
    if (pipe == INVALID_HANDLE_VALUE)
        return NotFound("pipe");
    Print(said);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds * 1000));
    CloseHandle(pipe);
    return kOk;
}

// Holds the pipe open for SECONDS and never reads what the service writes.
int StallPipe(long seconds)
{
    return HoldIdle(OpenServicePipe(), "connected", seconds);
}

// Writes each HEX argument as one message to the service's pipe, then lets
// go. 0 when every write went through.
int WritePipe(const std::vector<std::string>& messages)
{
    HANDLE pipe = OpenServicePipe();
    if (pipe == INVALID_HANDLE_VALUE)
        return NotFound("pipe");
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    int status = kOk;
    for (const std::string& hex : messages) {
        const std::string bytes = FromHex(hex);
        DWORD written = 0;
        if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size())
            status = kNotFound;
        Sleep(100); // one message per read on the other side
    }
    CloseHandle(pipe);
    return status;
}

// One more connection to the service's pipe, as many as it lets in: a busy
// pipe is tried again for 2 s, a missing one not at all.
HANDLE OpenOneMore()
{
    for (int tries = 0; tries < 200; ++tries) {
        HANDLE pipe = CreateFileA("\\\\.\\pipe\\Tolvane", FILE_GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES,
                                  0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY)
            return pipe;
        Sleep(10);
    }
    return INVALID_HANDLE_VALUE;
}

// Whether the service still holds the other end.
bool StillConnected(HANDLE pipe)
{
    DWORD available = 0;
    return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) != FALSE;
}

// Opens COUNT idle connections to the service's pipe, one program's worth of
// clients that never say a word; prints "opened N kept K" once the service
// had a second to let go of those it does not keep, then holds them SECONDS.
int IdlePipes(long count, long seconds)
{
    std::vector<HANDLE> pipes;
    for (long i = 0; i < count; ++i) {
        HANDLE pipe = OpenOneMore();
        if (pipe != INVALID_HANDLE_VALUE)
            pipes.push_back(pipe);
    }
    Sleep(1000);
    long kept = 0;
    for (HANDLE pipe : pipes)
        kept += StillConnected(pipe) ? 1 : 0;
    Print("opened " + std::to_string(pipes.size()) + " kept " + std::to_string(kept));
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds * 1000));
    for (HANDLE pipe : pipes)
        CloseHandle(pipe);
    return kOk;
}

// For SECONDS writes faulty messages to the service's pipe as fast as it
// takes them, connecting again whenever the service lets go; prints
// "connections C written W" at the end.
int FloodPipe(long seconds)
{
    // A whole header with a wrong mark.
    const std::string junk("XX\x01\x03\x01\x00\x00\x00\x00\x00\x00\x00", 12);
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    long connections = 0;
    long long written = 0;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        HANDLE pipe = OpenOneMore();
        if (pipe == INVALID_HANDLE_VALUE) {
            Sleep(10);
            continue;
        }
        ++connections;
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
        DWORD done = 0;
        while (static_cast<LONG>(end - GetTickCount()) > 0 &&
               WriteFile(pipe, junk.data(), static_cast<DWORD>(junk.size()), &done, nullptr))
            ++written;
        CloseHandle(pipe);
    }
    return Print("connections " + std::to_string(connections) + " written " + std::to_string(written));
}

// Makes the service's pipe first, as a program started before the service
// could, and holds it for the given seconds. One instance only: Wine does not
// refuse the service's "first" instance of a pipe that exists, but does
// refuse an instance beyond the maximum.
int SquatPipe(long seconds)
{
    return HoldIdle(CreateNamedPipeA("\\\\.\\pipe\\Tolvane", PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 512, 512, 0, nullptr),
                    "squatting", seconds);
}

// One line for a message read from the pipe: its kind and prompt number, as
// the header gives them (or "short" for less than a header).
void PrintPipeMessage(const unsigned char* buffer, DWORD size)
{
    char line[64];
    if (size < 12)
        std::snprintf(line, sizeof line, "short");
    else
        std::snprintf(line, sizeof line, "message %u %u", buffer[3],
                      buffer[4] | buffer[5] << 8 | buffer[6] << 16 | static_cast<unsigned>(buffer[7]) << 24);
    Print(line);
    std::fflush(stdout);
}

// A program that is not the tray holding the service's pipe open for
// SECONDS: it prints every message it gets, and once a window CAPTION (the
// countdown a tray shows) is on the screen it writes each HEX message once.
int HoldPipe(DWORD seconds, const std::string& caption, const std::vector<std::string>& messages)
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 100 && pipe == INVALID_HANDLE_VALUE; ++tries) {
        pipe = CreateFileA("\\\\.\\pipe\\Tolvane", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            Sleep(100);
    }
    if (pipe == INVALID_HANDLE_VALUE)
        return NotFound("pipe");
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    Print("connected");
    std::fflush(stdout);

    unsigned char buffer[1024];
    OVERLAPPED read{};
    read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool reading = false;
    bool broken = false;
    bool written = messages.empty();
    const ULONGLONG end = GetTickCount64() + seconds * 1000ULL;
    while (GetTickCount64() < end) {
        if (!reading && !broken) {
            ResetEvent(read.hEvent);
            DWORD got = 0;
            if (ReadFile(pipe, buffer, sizeof buffer, &got, &read) || GetLastError() == ERROR_MORE_DATA)
                PrintPipeMessage(buffer, got);
            else if (GetLastError() == ERROR_IO_PENDING)
                reading = true;
            else
                broken = true;
            continue;
        }
        if (reading && WaitForSingleObject(read.hEvent, 100) == WAIT_OBJECT_0) {
            DWORD got = 0;
            reading = false;
            if (GetOverlappedResult(pipe, &read, &got, FALSE) || GetLastError() == ERROR_MORE_DATA)
                PrintPipeMessage(buffer, got);
            else
                broken = true;
        } else if (broken) {
            Sleep(100);
        }
        if (!written && FindTop(caption) != nullptr) {
            for (const std::string& hex : messages) {
                const std::string bytes = FromHex(hex);
                OVERLAPPED write{};
                write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
                DWORD count = 0;
                if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write) &&
                    GetLastError() == ERROR_IO_PENDING)
                    WaitForSingleObject(write.hEvent, 1000);
                GetOverlappedResult(pipe, &write, &count, FALSE);
                CloseHandle(write.hEvent);
                Sleep(100); // one message per read on the other side
            }
            Print("written");
            std::fflush(stdout);
            written = true;
        }
    }
    CancelIo(pipe);
    CloseHandle(read.hEvent);
    CloseHandle(pipe);
    return kOk;
}

// The client end of the service's pipe among the handles of process; null when none.
HANDLE CopyServicePipe(HANDLE process, DWORD processId)
{
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            continue;
        DWORD flags = 0;
        ULONG server = 0;
        if (GetFileType(copy) == FILE_TYPE_PIPE && GetNamedPipeInfo(copy, &flags, nullptr, nullptr, nullptr) &&
            (flags & PIPE_SERVER_END) == 0 && GetNamedPipeServerProcessId(copy, &server) && server != processId &&
            server != GetCurrentProcessId())
            return copy;
        CloseHandle(copy);
    }
    return nullptr;
}

// Writes a cancel of prompt to the pipe, opened for overlapped I/O; prints "answered".
void AnswerCancel(HANDLE pipe, unsigned prompt)
{
    unsigned char answer[12] = {'T', 'V', 1, 3};
    for (int i = 0; i < 4; ++i)
        answer[4 + i] = static_cast<unsigned char>(prompt >> (8 * i));
    OVERLAPPED write{};
    write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD count = 0;
    if (!WriteFile(pipe, answer, sizeof answer, nullptr, &write) && GetLastError() == ERROR_IO_PENDING)
        WaitForSingleObject(write.hEvent, 1000);
    GetOverlappedResult(pipe, &write, &count, FALSE);
    CloseHandle(write.hEvent);
    Print("answered");
    std::fflush(stdout);
}

// Takes over the connection of the tray program whose window is CAPTION, as
// a process the tray handed its end of the pipe to would hold it, and ends
// the tray. For SECONDS it prints what it reads ("message KIND PROMPT") and
// answers every prompt with a cancel ("answered"); given PROMPT, it cancels
// that one at once, as the countdown the tray showed for it is gone.
int StealPipe(DWORD seconds, const std::string& caption, long prompt)
{
    const HWND window = FindTop(caption);
    if (window == nullptr)
        return NotFound(caption);
    DWORD trayId = 0;
    GetWindowThreadProcessId(window, &trayId);
    HANDLE tray = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, trayId);
    if (tray == nullptr)
        return NotFound("tray");
    HANDLE pipe = CopyServicePipe(tray, trayId);
    if (pipe == nullptr)
        return NotFound("pipe");
    TerminateProcess(tray, 0);
    WaitForSingleObject(tray, 5000);
    CloseHandle(tray);
    Print("stolen");
    std::fflush(stdout);
    if (prompt > 0)
        AnswerCancel(pipe, static_cast<unsigned>(prompt));

    // The tray opened it for overlapped I/O, and so it stays.
    unsigned char buffer[1024];
    OVERLAPPED read{};
    read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const ULONGLONG end = GetTickCount64() + seconds * 1000ULL;
    while (GetTickCount64() < end) {
        ResetEvent(read.hEvent);
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &read) && GetLastError() != ERROR_IO_PENDING)
            break;
        const DWORD left = static_cast<DWORD>(end - GetTickCount64());
        if (WaitForSingleObject(read.hEvent, left) != WAIT_OBJECT_0) {
            CancelIo(pipe);
            break;
        }
        if (!GetOverlappedResult(pipe, &read, &got, FALSE))
            break;
        PrintPipeMessage(buffer, got);
        if (got >= 12 && buffer[3] == 1)
            AnswerCancel(pipe, buffer[4] | buffer[5] << 8 | buffer[6] << 16 | static_cast<unsigned>(buffer[7]) << 24);
    }
    CloseHandle(read.hEvent);
    CloseHandle(pipe);
    return kOk;
}

// A program that is not the service serving the pipe's name for SECONDS:
// to each client that connects it writes each HEX message, then holds it.
int ServePipe(DWORD seconds, const std::vector<std::string>& messages)
{
    const ULONGLONG end = GetTickCount64() + seconds * 1000ULL;
    std::vector<HANDLE> held;
    while (GetTickCount64() < end) {
        HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\Tolvane", PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                       4096, 4096, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            return NotFound("a pipe instance");
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        BOOL connected = ConnectNamedPipe(pipe, &overlapped);
        if (!connected && GetLastError() == ERROR_IO_PENDING) {
            const ULONGLONG now = GetTickCount64();
            connected =
                now < end && WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(end - now)) == WAIT_OBJECT_0;
        } else if (!connected) {
            connected = GetLastError() == ERROR_PIPE_CONNECTED;
        }
        const DWORD error = GetLastError();
        CloseHandle(overlapped.hEvent);
        if (!connected) {
            CancelIo(pipe);
            CloseHandle(pipe);
            if (GetTickCount64() >= end)
                break;
            // A client that came and went at once: serve the next one.
            Print("failed " + std::to_string(error));
            std::fflush(stdout);
            Sleep(100);
            continue;
        }
        Print("connected");
        std::fflush(stdout);
        for (const std::string& hex : messages) {
            const std::string bytes = FromHex(hex);
            OVERLAPPED write{};
            write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            DWORD count = 0;
            if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write) &&
                GetLastError() == ERROR_IO_PENDING && WaitForSingleObject(write.hEvent, 1000) != WAIT_OBJECT_0)
                CancelIo(pipe);
            GetOverlappedResult(pipe, &write, &count, FALSE);
            CloseHandle(write.hEvent);
        }
        held.push_back(pipe);
    }
    for (HANDLE pipe : held)
        CloseHandle(pipe);
    return kOk;
}

// A full-screen program the student works in, solid blue, that brings itself
// to the top every 200 ms as a click into it would; for seconds. Sized to the
// screen: without a window manager, maximising alone does not fill it.
LRESULT CALLBACK CoverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER) {
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int Cover(long seconds)
{
    constexpr UINT_PTR kRaise = 1;
    WNDCLASSA wc{};
    wc.lpfnWndProc = CoverProc; // a plain function: i686 wants the stdcall convention
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(0, 0, 255));
    wc.lpszClassName = "TolvaneCover";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "Cover", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, wc.hInstance, nullptr);
    if (!window)
        return NotFound("a window");
    ShowWindow(window, SW_MAXIMIZE);
    SetForegroundWindow(window);
    SetTimer(window, kRaise, 200, nullptr);
    Print("covering");
    std::fflush(stdout);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    return kOk;
}

// A control's text with its mnemonic marks taken out, as it is drawn.
std::string DrawnText(const std::string& text)
{
    std::string drawn;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        drawn.push_back(text[i]);
    }
    return drawn;
}

// Whether a control paints its window text: text statics and buttons.
bool ShowsText(HWND control, bool* checkBox)
{
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    const std::string name = ClassName(control);
    if (name == "Static") {
        const LONG type = style & SS_TYPEMASK;
        return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP ||
               type == SS_SIMPLE;
    }
    if (name == "Button") {
        const LONG type = style & BS_TYPEMASK;
        *checkBox = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                    type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
        return type != BS_OWNERDRAW && type != BS_GROUPBOX;
    }
    return false;
}

// One line per visible text control of the window: "ID NEEDW NEEDH HAVEW
// HAVEH LEFT TOP RIGHT BOTTOM": what its text takes in the dialog's font (FACE
// at POINTS, as the .rc gives it) against the room its control gives it (a
// check box's box and a button's edge taken off), then where the control is on
// the screen, all in pixels. The control's own font is out of reach: Wine
// answers WM_GETFONT from another process with nothing.
int FitReport(HWND top, long points, const std::string& face)
{
    struct Search {
        static BOOL CALLBACK Visit(HWND control, LPARAM param)
        {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(control);
            return TRUE;
        }
    };
    std::vector<HWND> controls;
    EnumChildWindows(top, Search::Visit, reinterpret_cast<LPARAM>(&controls));
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    // As the dialog manager makes the font of a DS_SETFONT template.
    HFONT font = CreateFontA(-MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_DONTCARE, face.c_str());
    HGDIOBJ old = SelectObject(dc, font);
    for (HWND control : controls) {
        bool checkBox = false;
        const std::string text = WindowText(control);
        if (!IsWindowVisible(control) || text.empty() || !ShowsText(control, &checkBox))
            continue;
        const bool prefix = ClassName(control) == "Button" || (GetWindowLongA(control, GWL_STYLE) & SS_NOPREFIX) == 0;
        const std::string drawn = prefix ? DrawnText(text) : text;
        SIZE need{};
        GetTextExtentPoint32A(dc, drawn.c_str(), static_cast<int>(drawn.size()), &need);
        RECT room{};
        GetClientRect(control, &room);
        int width = room.right - room.left;
        if (checkBox)
            width -= MulDiv(16, dpi, 96); // the box and the gap after it
        else if (ClassName(control) == "Button")
            width -= MulDiv(6, dpi, 96); // the raised edge on both sides
        RECT place{};
        GetWindowRect(control, &place);
        char line[128];
        std::snprintf(line, sizeof line, "%d %ld %ld %d %ld %ld %ld %ld %ld", GetDlgCtrlID(control),
                      static_cast<long>(need.cx), static_cast<long>(need.cy), width, room.bottom - room.top, place.left,
                      place.top, place.right, place.bottom);
        Print(line);
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return kOk;
}

// What the manifest of an exe sets in the WindowsSettings namespace of 2005
// (e.g. dpiAware), read through an activation context as the loader reads it.
// Wine reports every other process's windows as per-monitor aware, so the
// declaration is checked here, at its source.
int ManifestSetting(const std::string& exe, const std::string& name)
{
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = exe.c_str();
    request.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE)
        return NotFound("manifest of " + exe);
    std::wstring wideName(name.begin(), name.end());
    wchar_t value[64] = {};
    SIZE_T written = 0;
    const BOOL found = QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                            wideName.c_str(), value, sizeof value / sizeof value[0], &written);
    ReleaseActCtx(context);
    if (!found)
        return NotFound("setting " + name);
    return Print(ToAnsi(value));
}

// The screen's logical pixels per inch, as this session's programs see them.
int ScreenDpi()
{
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return Print(dpi);
}

// The extended style of a top-level window, in hex.
int ExStyle(HWND window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
    return Print(text);
}

// The instance GUID Wine gives the adapter with this hardware address
// ("02:00:5e:10:00:01"), as Windows names the adapter's settings key by it.
int AdapterName(const std::string& mac)
{
    ULONG size = 64 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, adapters, &size) != NO_ERROR)
        return kNotFound;
    for (auto* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
        std::string text;
        for (ULONG i = 0; i < adapter->PhysicalAddressLength; ++i) {
            char octet[4];
            std::snprintf(octet, sizeof octet, i == 0 ? "%02x" : ":%02x", adapter->PhysicalAddress[i]);
            text += octet;
        }
        if (text == mac)
            return Print(adapter->AdapterName);
    }
    return kNotFound;
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage();
    const std::string& command = args[0];

    if (command == "acp" && args.size() == 1)
        return Print(GetACP());
    if (command == "adapter" && args.size() == 2)
        return AdapterName(args[1]);
    if (command == "dpi" && args.size() == 1)
        return ScreenDpi();
    if (command == "limited" && args.size() == 2)
        return RunWithoutAdministrators(args[1]);
    if (command == "sleep" && args.size() == 2) {
        Sleep(static_cast<DWORD>(ParseNumber(args[1]) * 1000));
        return kOk;
    }
    if (command == "menu" && args.size() == 1) {
        HWND menuWindow = FindPopupMenu();
        if (!menuWindow)
            return NotFound("pop-up menu");
        for (const MenuItem& item : MenuItems(menuWindow))
            Print(item.separator ? std::string("-") : item.text);
        return kOk;
    }
    if (command == "manifest" && args.size() == 3)
        return ManifestSetting(args[1], args[2]);
    if (command == "cover" && args.size() == 2)
        return Cover(ParseNumber(args[1]));
    if (command == "squat" && args.size() == 2)
        return SquatPipe(ParseNumber(args[1]));
    if (command == "holdpipe" && args.size() >= 3)
        return HoldPipe(static_cast<DWORD>(ParseNumber(args[1])), args[2],
                        std::vector<std::string>(args.begin() + 3, args.end()));
    if (command == "servepipe" && args.size() >= 2)
        return ServePipe(static_cast<DWORD>(ParseNumber(args[1])),
                         std::vector<std::string>(args.begin() + 2, args.end()));
    if (command == "pipe" && args.size() >= 2)
        return WritePipe(std::vector<std::string>(args.begin() + 1, args.end()));
    if (command == "idlepipes" && args.size() == 3)
        return IdlePipes(ParseNumber(args[1]), ParseNumber(args[2]));
    if (command == "stealpipe" && (args.size() == 3 || args.size() == 4))
        return StealPipe(static_cast<DWORD>(ParseNumber(args[1])), args[2],
                         args.size() == 4 ? ParseNumber(args[3]) : 0);
    if (command == "floodpipe" && args.size() == 2)
        return FloodPipe(ParseNumber(args[1]));
    if (command == "stallpipe" && args.size() == 2)
        return StallPipe(ParseNumber(args[1]));
    if (command == "tooltip" && args.size() == 1)
        return ShownTooltip();
    if (command == "menupick" && args.size() == 2) {
        HWND menuWindow = FindPopupMenu();
        if (!menuWindow)
            return NotFound("pop-up menu");
        return PickMenuItem(menuWindow, ParseNumber(args[1]));
    }
    if (args.size() < 2)
        return Usage();
    const std::string& caption = args[1];

    if (command == "count" && args.size() == 2) {
        struct Search {
            const std::string* caption;
            int count;
            static BOOL CALLBACK Visit(HWND hwnd, LPARAM param)
            {
                auto* search = reinterpret_cast<Search*>(param);
                char text[512] = {};
                GetWindowTextA(hwnd, text, sizeof text);
                if (*search->caption == text)
                    ++search->count;
                return TRUE;
            }
        } search{&caption, 0};
        EnumWindows(Search::Visit, reinterpret_cast<LPARAM>(&search));
        return Print(search.count);
    }

    if (command == "msgbox" || command == "answer") {
        HWND box = FindWindowA("#32770", caption.c_str());
        if (!box)
            box = FindTop(caption);
        if (!box)
            return NotFound("window '" + caption + "'");
        if (command == "msgbox" && args.size() == 2)
            return MessageBoxText(box);
        if (command == "answer" && args.size() == 3) {
            long id = ParseNumber(args[2]);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
            return kOk;
        }
        return Usage();
    }

    HWND top = FindTop(caption);
    if (command == "find" && args.size() == 2) {
        if (!top)
            return NotFound("window '" + caption + "'");
        char text[32];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(top)));
        return Print(text);
    }
    if (command == "visible" && args.size() == 2) {
        if (!top)
            return NotFound("window '" + caption + "'");
        return Print(IsWindowVisible(top) ? 1 : 0);
    }
    if (command == "exstyle" && args.size() == 2) {
        if (!top)
            return NotFound("window '" + caption + "'");
        return ExStyle(top);
    }
    if (command == "fit" && args.size() == 4) {
        if (!top)
            return NotFound("window '" + caption + "'");
        return FitReport(top, ParseNumber(args[2]), args[3]);
    }
    if (args.size() == 3 && (command == "syscommand" || command == "key" || command == "tray")) {
        if (!top)
            return NotFound("window '" + caption + "'");
        long value = ParseNumber(args[2]);
        if (command == "syscommand")
            PostMessageA(top, WM_SYSCOMMAND, static_cast<WPARAM>(value), 0);
        else if (command == "tray")
            PostMessageA(top, kTrayCallback, kTrayIconId, value);
        else
            return PressKey(top, static_cast<WORD>(value));
        return kOk;
    }
    if (args.size() >= 3)
        return ControlCommand(command, args);
    return Usage();
}

} // namespace

int main()
{
    // One plain line per answer: no CR added before the LF.
    _setmode(_fileno(stdout), _O_BINARY);
    // Sizes and fonts as the screen really has them, not as a 96-dpi program
    // would be told.
    SetProcessDPIAware();
    int status = Run(Arguments());
    std::fflush(stdout);
    return status;
}
