// Shared pieces of the Windows-side tests: the settings file beside this exe,
// a stand-in for the log window, and waiting while messages keep flowing.
#pragma once

#include "TestVocabulary.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

std::wstring Wide(const char* utf8);

// Config.ini beside the running exe, where the program looks for it. Removed
// when a test begins and when it ends.
class ConfigFile {
public:
    ConfigFile();
    ~ConfigFile();
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    void Write(const std::string& bytes) const;
    std::string Bytes() const; // empty when missing
    bool Exists() const;
    // Through the program's own reader.
    std::string Get(const char* key, const char* section = "SYSTEM") const;
    static std::string Path();
};

struct LogRecord {
    std::string data;     // the bytes the entry pointed at, as long as its length says
    std::uint32_t packed; // lParam: length and flags
};

// A hidden window standing in for the log window: keeps every WM_LOG_ENTRY,
// and every entry of the queues it is told about with WM_LOG_QUEUED.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    HWND Hwnd() const { return m_hWnd; }
    // On the recorder's own thread these take in the notices waiting for it
    // first, so a test that called HandleFrame itself sees its entries.
    std::vector<LogRecord> Entries() const;
    std::size_t Count() const;
    std::size_t LeftOut() const; // entries the queues could not keep

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void TakeWaitingNotices() const;

    HWND m_hWnd = nullptr;
    mutable std::mutex m_lock;
    std::vector<LogRecord> m_entries;
    std::size_t m_leftOut = 0;
};

// Dispatches this thread's messages (also those sent from other threads)
// until done() holds or timeoutMs passed; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// False when windows cannot be made at all (Wine without a display): the tests
// that show the prompt are skipped then.
bool CanCreateWindows();

// A dialog window this thread has open, else null. Found by class, not by
// caption, so that a prompt with a wrong caption is still closed by the test
// instead of counting down to a power-off.
HWND FindDialogOfThisThread();

std::wstring WindowTextW(HWND hwnd);

// Runs body while a thread timer calls poll(dialog) every 50 ms once a dialog
// of this thread is open; stops calling it once it returns true.
void WithPromptPoller(const std::function<bool(HWND dialog)>& poll, const std::function<void()>& body);

} // namespace testing_support

#define SKIP_WITHOUT_WINDOWS()                                                                                         \
    do {                                                                                                               \
        if (!testing_support::CanCreateWindows())                                                                      \
            GTEST_SKIP() << "no windows can be made here: run under a display (Xvfb)";                                 \
    } while (0)
