// Whether an accepted shutdown command may open the countdown prompt. A unit
// may repeat its command: while a prompt is open the copies open nothing, and
// copies that arrive just after the user cancelled must not overrule the
// cancel with a prompt of their own.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace tolvane {

class PromptGate {
public:
    using Clock = std::chrono::steady_clock;
    // Long enough for a unit's repeats of one press, short enough that a
    // deliberate second press a few seconds later is obeyed.
    static constexpr Clock::duration kCopyWindow = std::chrono::seconds(5);

    enum class Decision {
        OpenPrompt,      // the caller must open the prompt and report Closed
        AlreadyOpen,     // a prompt is open or about to open
        CopyOfCancelled, // within kCopyWindow of a cancel
    };

    Decision Request(Clock::time_point now);
    // The prompt ended; cancelled is false when it ended with OK (or never showed).
    void Closed(bool cancelled, Clock::time_point now);

private:
    std::mutex m_lock;
    bool m_open = false;
    std::optional<Clock::time_point> m_cancelledAt;
};

} // namespace tolvane
