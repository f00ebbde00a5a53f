#include "TestSupport.h"

#include "Config.h"
#include "LogEntry.h"
#include "LogQueue.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace testing_support {

std::wstring Wide(const char* utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

std::string Gbk(const std::string& utf8)
{
    const std::wstring wide = Wide(utf8.c_str());
    const int n = ::WideCharToMultiByte(936, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(936, 0, wide.c_str(), -1, bytes.data(), n, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(n - 1));
    return bytes;
}

std::string ConfigFile::Path()
{
    char path[MAX_PATH];
    tolvane::GetConfigPath(path, sizeof path);
    return path;
}

ConfigFile::ConfigFile()
{
    ::DeleteFileA(Path().c_str());
}

ConfigFile::~ConfigFile()
{
    ::DeleteFileA(Path().c_str());
}

void ConfigFile::Write(const std::string& bytes) const
{
    std::ofstream file(Path(), std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::string ConfigFile::Bytes() const
{
    std::ifstream file(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ConfigFile::Exists() const
{
    return ::GetFileAttributesA(Path().c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ConfigFile::Get(const char* key, const char* section) const
{
    char value[tolvane::CONFIG_VALUE_SIZE];
    return tolvane::GetConfigString(key, value, section);
}

LogRecorder::LogRecorder()
{
    static const char kClass[] = "TolvaneTestLogRecorder";
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClass;
    ::RegisterClassA(&windowClass); // fails harmlessly when already registered
    m_hWnd =
        ::CreateWindowExA(0, kClass, "log recorder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, this);
}

LogRecorder::~LogRecorder()
{
    if (m_hWnd != nullptr)
        ::DestroyWindow(m_hWnd);
}

void LogRecorder::TakeWaitingNotices() const
{
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId())
        return;
    MSG msg;
    while (::PeekMessageA(&msg, m_hWnd, tolvane::WM_LOG_QUEUED, tolvane::WM_LOG_QUEUED, PM_REMOVE))
        ::DispatchMessageA(&msg);
}

std::vector<LogRecord> LogRecorder::Entries() const
{
    TakeWaitingNotices();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
}

std::size_t LogRecorder::Count() const
{
    TakeWaitingNotices();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.size();
}

std::size_t LogRecorder::LeftOut() const
{
    TakeWaitingNotices();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_leftOut;
}

LRESULT CALLBACK LogRecorder::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<LogRecorder*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == tolvane::WM_LOG_ENTRY && self != nullptr) {
        const auto packed = static_cast<std::uint32_t>(lParam);
        const char* data = reinterpret_cast<const char*>(wParam);
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_entries.push_back({std::string(data, tolvane::LogParamLength(packed)), packed});
        return 0;
    }
    if (message == tolvane::WM_LOG_QUEUED && self != nullptr && lParam != 0) {
        std::size_t leftOut = 0;
        const auto entries = reinterpret_cast<tolvane::LogQueue*>(lParam)->TakeAll(leftOut);
        std::lock_guard<std::mutex> lock(self->m_lock);
        for (const auto& entry : entries)
            self->m_entries.push_back({entry.data.substr(0, tolvane::LogParamLength(entry.packed)), entry.packed});
        self->m_leftOut += leftOut;
        return 0;
    }
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        if (done())
            return true;
        if (::GetTickCount64() >= deadline)
            return done();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

namespace {

BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM param)
{
    char className[16] = "";
    ::GetClassNameA(hwnd, className, sizeof className);
    if (std::strcmp(className, "#32770") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(param) = hwnd;
    return FALSE;
}

} // namespace

bool CanCreateWindows()
{
    HWND probe = ::CreateWindowExA(0, "STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   ::GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr)
        return false;
    ::DestroyWindow(probe);
    return true;
}

HWND FindDialogOfThisThread()
{
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), MatchDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring WindowTextW(HWND hwnd)
{
    wchar_t text[256] = L"";
    ::GetWindowTextW(hwnd, text, 256);
    return text;
}

namespace {

const std::function<bool(HWND)>* g_poll = nullptr;
bool g_pollDone = false;

void CALLBACK PollTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_poll == nullptr || g_pollDone)
        return;
    if (HWND dialog = FindDialogOfThisThread())
        g_pollDone = (*g_poll)(dialog);
}

} // namespace

void WithPromptPoller(const std::function<bool(HWND prompt)>& poll, const std::function<void()>& body)
{
    g_poll = &poll;
    g_pollDone = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, PollTimer);
    body();
    ::KillTimer(nullptr, timer);
    g_poll = nullptr;
}

} // namespace testing_support
