// The switch table: a switch without a row would start the tray program
// for an installer that waits for an answer.
#include "SwitchTable.h"

#include <gtest/gtest.h>
#include <windows.h>

using tolvane::CommandSwitch;
using tolvane::FindSwitch;

TEST(SwitchTable, EverySwitchHasItsRowAndNoSwitchRunsTheTray)
{
    EXPECT_EQ(FindSwitch(CommandSwitch::None), nullptr);
    // Unknown is the last of the switches.
    for (int value = static_cast<int>(CommandSwitch::None) + 1; value <= static_cast<int>(CommandSwitch::Unknown);
         ++value) {
        SCOPED_TRACE(value);
        const tolvane::SwitchRow* row = FindSwitch(static_cast<CommandSwitch>(value));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->request, static_cast<CommandSwitch>(value));
        EXPECT_NE(row->run, nullptr);
    }
}

TEST(SwitchTable, AnUnknownSwitchIsAnsweredWithWhatWasGiven)
{
    const char* arguments = "/no-such-switch \"a b\"";
    const tolvane::CommandLine line = tolvane::ParseCommandLine(arguments);
    const tolvane::SwitchResult result = FindSwitch(line.request)->run(line, arguments);
    EXPECT_EQ(result.exitCode, ERROR_INVALID_PARAMETER);
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_NE(result.lines[0].find(arguments), std::string::npos) << result.lines[0];
}
