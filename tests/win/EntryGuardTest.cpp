// The guard at thread and timer entries: what escapes is reported once, the
// caller's own ending runs, and nothing reaches the system.
#include "EntryGuard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs bodies that return or throw through GuardedCall and compares its result, the reported text
// and the text handed to the ending. Reported collects the reports for one scope: its reporter
// holds a pointer to the object, so the destructor removes it. The last test does the same on a
// second thread, where the ending chooses the exit code.
struct Reported {
    Reported()
    {
        tolvane::SetExceptionReporter([this](const char* what) { texts.push_back(what); });
    }
    ~Reported() { tolvane::SetExceptionReporter(nullptr); }
    std::vector<std::string> texts;
};

TEST(EntryGuard, ReportsWhatEscapesAndRunsTheEnding)
{
    struct Case {
        const char* name;
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        void (*body)();
        bool returned;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"returns", [] {}, true, {}},
        {"std exception", [] { throw std::runtime_error("socket gone"); }, false, {"socket gone"}},
        {"anything else", [] { throw 7; }, false, {"unknown exception"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reported reported;
        std::vector<std::string> ended;
        const bool returned = tolvane::GuardedCall(c.body, [&](const char* what) { ended.push_back(what); });
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(reported.texts, c.reported);
        // The ending must get the same text as the reporter, and nothing at all when the body
        // returns.
        EXPECT_EQ(ended, c.reported);
    }
}

TEST(EntryGuard, AFailingReporterOrEndingStaysInside)
{
    tolvane::SetExceptionReporter([](const char*) { throw std::runtime_error("report failed"); });
    EXPECT_FALSE(tolvane::GuardedCall([] { throw std::runtime_error("x"); },
                                      [](const char*) { throw std::runtime_error("ending failed"); }));
    tolvane::SetExceptionReporter(nullptr);
}

// A thread procedure guarded this way ends normally with its exit code.
DWORD WINAPI ThrowingThread(LPVOID)
{
    DWORD code = 0;
    // The ending runs before GuardedCall returns, so code is already 42 at the return.
    tolvane::GuardedCall([] { throw std::logic_error("bad state"); }, [&](const char*) { code = 42; });
    return code;
}

TEST(EntryGuard, AThreadThatThrowsEndsWithItsOwnCode)
{
    Reported reported;
    HANDLE thread = ::CreateThread(nullptr, 0, ThrowingThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The other thread fills reported.texts, so it is read only after this wait has seen that
    // thread end.
    ASSERT_EQ(::WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeThread(thread, &code);
    ::CloseHandle(thread);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(reported.texts, std::vector<std::string>{"bad state"});
}

} // namespace
