// The one guard at every edge where the system calls us: thread procedures,
// timer callbacks, the service's entry. An exception must never cross into
// the system (it would end the process, or a thread silently); it is caught
// here, reported in one way, and the caller then goes on or ends safely.
#pragma once

#include <exception>
#include <functional>

namespace tolvane {

// Told what an exception said, in each place that guards an entry. Set once
// at start-up, before a second thread runs: the tray puts it in its log
// window (kTextInternalError), the service in its log channel.
void SetExceptionReporter(std::function<void(const char* what)> reporter);

// Hands what to the reporter (and the debugger); never throws.
void ReportException(const char* what) noexcept;

using GuardErrorHandler = std::function<void(const char* what)>;

// Reports what, then runs onError (when set); never throws.
void ReportGuardedFailure(const char* what, const GuardErrorHandler& onError) noexcept;

// Runs fn. An exception it lets out is reported, then onError runs (for the
// caller's own way to end safely, e.g. a service that reports itself
// stopped); true when fn returned normally.
template <typename Fn> bool GuardedCall(Fn&& fn, const GuardErrorHandler& onError = nullptr)
{
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        ReportGuardedFailure(e.what(), onError);
    } catch (...) {
        ReportGuardedFailure("unknown exception", onError);
    }
    return false;
}

} // namespace tolvane
