#include "EntryGuard.h"

#include <windows.h>

namespace tolvane {

namespace {

std::function<void(const char* what)> g_reporter;

} // namespace

void SetExceptionReporter(std::function<void(const char* what)> reporter)
{
    g_reporter = std::move(reporter);
}

void ReportException(const char* what) noexcept
{
    ::OutputDebugStringA(what);
    if (!g_reporter)
        return;
    try {
        g_reporter(what);
    } catch (...) {
        // Nothing more can be done about a failing report.
    }
}

void ReportGuardedFailure(const char* what, const GuardErrorHandler& onError) noexcept
{
    ReportException(what);
    if (!onError)
        return;
    try {
        onError(what);
    } catch (...) {
    }
}

} // namespace tolvane
