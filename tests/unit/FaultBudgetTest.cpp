#include "FaultBudget.h"

#include <gtest/gtest.h>

using tolvane::FaultBudget;

// A flood of faulty messages from one client gives a few rows a second, the
// rest counted and told with the next row, and ends with the client let go.
TEST(FaultBudget, AFewRowsASecondTheRestCountedAndAFloodLetGo)
{
    FaultBudget budget;
    const FaultBudget::Clock::time_point start{};
    std::uint64_t rows = 0, told = 0;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const FaultBudget::Step step = budget.Fault(start + std::chrono::milliseconds(i));
        rows += step.row;
        told += step.leftOut;
        EXPECT_FALSE(step.drop) << i;
    }
    EXPECT_EQ(rows, FaultBudget::kRowsPerWindow);
    EXPECT_EQ(told, 0u);

    // The next window: its first row tells how many went without one.
    FaultBudget::Step next = budget.Fault(start + FaultBudget::kWindow);
    EXPECT_TRUE(next.row);
    EXPECT_EQ(next.leftOut, 10u - FaultBudget::kRowsPerWindow);
    EXPECT_EQ(budget.Fault(start + FaultBudget::kWindow).leftOut, 0u);

    // A flood within one window: let go, with the faults that had no row.
    FaultBudget flood;
    FaultBudget::Step last;
    std::uint32_t sent = 0;
    while (!last.drop && sent < 10 * FaultBudget::kFaultsPerWindow)
        last = flood.Fault(start + std::chrono::microseconds(++sent));
    EXPECT_TRUE(last.drop);
    EXPECT_FALSE(last.row);
    EXPECT_EQ(sent, FaultBudget::kFaultsPerWindow + 1);
    EXPECT_EQ(last.leftOut, sent - FaultBudget::kRowsPerWindow);

    // The same number spread out over time is no flood.
    FaultBudget slow;
    for (std::uint32_t i = 0; i < 3 * FaultBudget::kFaultsPerWindow; ++i)
        EXPECT_FALSE(slow.Fault(start + i * FaultBudget::kWindow / 10).drop) << i;
}
