// What a Windows adapter's stored settings say about waking the PC.
#include "AdapterWakeCheck.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(AdapterWakeCheck, EachSettingGivesItsVerdictAndReason)
{
    struct Case {
        const char* what;
        AdapterWakeSettings adapter;
        SystemWakeSettings system;
        WakeVerdict verdict;
    };
    const auto adapter = [](std::optional<std::string> magic, std::optional<std::uint32_t> pnp = std::nullopt) {
        return AdapterWakeSettings{true, std::move(magic), pnp};
    };
    const SystemWakeSettings full{};
    const SystemWakeSettings fastStartup{true, false};
    const SystemWakeSettings hybridAsked{false, true};
    const SystemWakeSettings hybrid{true, true};
    const Case cases[] = {
        {"magic packet on", adapter("1"), full, {WakeState::Ready, WakeReason::None}},
        {"magic packet on, power management default", adapter("1", 0), full, {WakeState::Ready, WakeReason::None}},
        {"magic packet only (0x100)", adapter("1", 0x100), full, {WakeState::Ready, WakeReason::None}},
        {"magic packet off", adapter("0"), full, {WakeState::Off, WakeReason::MagicPacketOff}},
        {"magic packet absent", adapter(std::nullopt), full, {WakeState::Unknown, WakeReason::NoMagicPacketSetting}},
        {"magic packet neither 0 nor 1", adapter("on"), full, {WakeState::Unknown, WakeReason::UnreadableSetting}},
        {"magic packet empty", adapter(""), full, {WakeState::Unknown, WakeReason::UnreadableSetting}},
        {"power management off (24)", adapter("1", 24), full, {WakeState::Off, WakeReason::PowerManagementOff}},
        {"power management off (0x118)", adapter("1", 0x118), full, {WakeState::Off, WakeReason::PowerManagementOff}},
        {"wake not allowed (0x110)", adapter("1", 0x110), full, {WakeState::Off, WakeReason::WakeNotAllowed}},
        {"a no wins over a setting not shown",
         adapter(std::nullopt, 24),
         full,
         {WakeState::Off, WakeReason::PowerManagementOff}},
        {"Fast Startup on, full power-off", adapter("1"), fastStartup, {WakeState::Ready, WakeReason::FastStartupOn}},
        {"hybrid asked, Fast Startup off", adapter("1"), hybridAsked, {WakeState::Ready, WakeReason::None}},
        {"hybrid power-off", adapter("1"), hybrid, {WakeState::Off, WakeReason::HybridPowerOff}},
        {"hybrid power-off, setting not shown",
         adapter(std::nullopt),
         hybrid,
         {WakeState::Off, WakeReason::HybridPowerOff}},
        {"the adapter's own no comes first", adapter("0"), hybrid, {WakeState::Off, WakeReason::MagicPacketOff}},
        {"no key for the adapter", AdapterWakeSettings{}, hybrid, {WakeState::Unknown, WakeReason::NoAdapterKey}},
    };
    for (const Case& c : cases) {
        const WakeVerdict verdict = JudgeAdapterWake(c.adapter, c.system);
        EXPECT_EQ(verdict.state, c.verdict.state) << c.what;
        EXPECT_EQ(verdict.reason, c.verdict.reason) << c.what;
    }
}

TEST(AdapterWakeCheck, TheSurveyAnswerCarriesEachVerdictAsItsFormHasIt)
{
    struct Case {
        WakeVerdict verdict;
        SurveyWake wake;
        SurveyWakeReason reason;
    };
    const Case cases[] = {
        {{WakeState::Ready, WakeReason::None}, SurveyWake::Ready, SurveyWakeReason::None},
        {{WakeState::Ready, WakeReason::FastStartupOn}, SurveyWake::Ready, SurveyWakeReason::None},
        {{WakeState::Off, WakeReason::MagicPacketOff}, SurveyWake::Off, SurveyWakeReason::MagicOff},
        {{WakeState::Off, WakeReason::WakeNotAllowed}, SurveyWake::Off, SurveyWakeReason::DeviceWakeOff},
        {{WakeState::Off, WakeReason::PowerManagementOff}, SurveyWake::Off, SurveyWakeReason::DeviceWakeOff},
        {{WakeState::Off, WakeReason::HybridPowerOff}, SurveyWake::Off, SurveyWakeReason::FastStartup},
        {{WakeState::Unknown, WakeReason::NoMagicPacketSetting}, SurveyWake::Unknown, SurveyWakeReason::QueryFailed},
        {{WakeState::Unknown, WakeReason::UnreadableSetting}, SurveyWake::Unknown, SurveyWakeReason::QueryFailed},
        {{WakeState::Unknown, WakeReason::NoAdapterKey}, SurveyWake::Unknown, SurveyWakeReason::QueryFailed},
    };
    for (const Case& c : cases) {
        SurveyAdapter adapter;
        adapter.name = "eth0";
        FillSurveyWake(c.verdict, adapter);
        EXPECT_EQ(adapter.wake, c.wake) << static_cast<int>(c.verdict.reason);
        EXPECT_EQ(adapter.reason, static_cast<std::uint8_t>(c.reason)) << static_cast<int>(c.verdict.reason);
        EXPECT_EQ(adapter.name, "eth0");
    }
}
