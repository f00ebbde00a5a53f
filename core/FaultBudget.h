// How many faulty messages of one client become rows. Any local program may
// connect to the service, and each fault would otherwise be a row sent to
// every tray: a flood of them would keep the trays' windows too busy to take
// a cancel. A few a second are shown, the rest are counted, and a client that
// keeps on sending them is let go.
#pragma once

#include <chrono>
#include <cstdint>

namespace tolvane {

class FaultBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kWindow = std::chrono::seconds(1);
    // Rows a client's faults may give in one window.
    static constexpr std::uint32_t kRowsPerWindow = 5;
    // Faults in one window after which the client is let go: no tray or
    // program of ours sends faulty messages, let alone this many.
    static constexpr std::uint32_t kFaultsPerWindow = 200;

    struct Step {
        bool row = false;          // write this fault's row
        bool drop = false;         // let the client go
        std::uint64_t leftOut = 0; // faults without a row before this one; told with it (row or drop)
    };

    // One more faulty message from the client at now.
    Step Fault(Clock::time_point now);

private:
    Clock::time_point m_windowStart{};
    std::uint32_t m_inWindow = 0;
    std::uint64_t m_leftOut = 0;
    bool m_started = false;
};

} // namespace tolvane
