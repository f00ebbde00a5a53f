#include "WakeReadiness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

using namespace tolvane;

namespace {

// Adapters as made-up ioctl answers: what a driver reports, what it takes.
struct FakeEthtool : EthtoolPort {
    struct Adapter {
        int getError = 0;
        WolState state;
        int setError = 0;
        bool keepsSetting = false; // takes the call, changes nothing
        int setCalls = 0;
    };
    std::map<std::string, Adapter> adapters;

    int GetWol(const std::string& name, WolState& state) override
    {
        const Adapter& adapter = adapters.at(name);
        if (adapter.getError == 0)
            state = adapter.state;
        return adapter.getError;
    }
    int SetWol(const std::string& name, std::uint32_t enabled) override
    {
        Adapter& adapter = adapters.at(name);
        ++adapter.setCalls;
        if (adapter.setError == 0 && !adapter.keepsSetting)
            adapter.state.enabled = enabled;
        return adapter.setError;
    }
    int HardwareAddress(const std::string& name, SurveyMac& mac) override
    {
        if (name == "nomac")
            return EAFNOSUPPORT;
        mac = {0x52, 0x54, 0, 0, 0, static_cast<std::uint8_t>(name.size())};
        return 0;
    }
};

constexpr std::uint32_t kMagic = kWakeMagicBit;
constexpr std::uint32_t kPhy = 1u << 0; // wake on link

} // namespace

TEST(WakeReadiness, DescribesWhatTheDriverReports)
{
    struct Case {
        const char* name;
        FakeEthtool::Adapter adapter;
        SurveyWake wake;
        SurveyWakeReason reason;
    };
    const Case cases[] = {
        {"ready", {0, {kMagic | kPhy, kMagic}}, SurveyWake::Ready, SurveyWakeReason::None},
        {"magic off", {0, {kMagic | kPhy, kPhy}}, SurveyWake::Off, SurveyWakeReason::MagicOff},
        {"veth: no ioctl", {EOPNOTSUPP, {}}, SurveyWake::Unsupported, SurveyWakeReason::NoWake},
        {"nothing supported", {0, {0, 0}}, SurveyWake::Unsupported, SurveyWakeReason::NoWake},
        {"no magic packet", {0, {kPhy, kPhy}}, SurveyWake::Unsupported, SurveyWakeReason::NoMagicPacket},
        {"gone", {ENODEV, {}}, SurveyWake::Unknown, SurveyWakeReason::QueryFailed},
    };
    for (const Case& c : cases) {
        FakeEthtool ethtool;
        ethtool.adapters["eth0"] = c.adapter;
        WakeReadiness readiness(ethtool);
        const SurveyAdapter adapter = readiness.Describe("eth0");
        EXPECT_EQ(adapter.wake, c.wake) << c.name;
        EXPECT_EQ(adapter.reason, static_cast<std::uint8_t>(c.reason)) << c.name;
        EXPECT_EQ(adapter.name, "eth0");
        EXPECT_EQ(adapter.mac, (SurveyMac{0x52, 0x54, 0, 0, 0, 4})) << c.name;
    }
    FakeEthtool ethtool;
    ethtool.adapters["nomac"] = {0, {kMagic, kMagic}};
    WakeReadiness readiness(ethtool);
    EXPECT_EQ(readiness.Describe("nomac").mac, SurveyMac{});
}

TEST(WakeReadiness, TurnsMagicPacketOnAndSaysWhatCameOfIt)
{
    struct Case {
        const char* name;
        FakeEthtool::Adapter adapter;
        WakeReadiness::TurnOnResult result;
        int setCalls;
        const char* line; // what the row says, in part; empty: nothing
        SurveyWake after;
        SurveyWakeReason reason;
    };
    const Case cases[] = {
        {"off, turned on",
         {0, {kMagic | kPhy, kPhy}},
         WakeReadiness::TurnOnResult::TurnedOn,
         1,
         "开启网络唤醒",
         SurveyWake::Ready,
         SurveyWakeReason::None},
        {"on already",
         {0, {kMagic, kMagic}},
         WakeReadiness::TurnOnResult::AlreadyOn,
         0,
         "",
         SurveyWake::Ready,
         SurveyWakeReason::None},
        {"veth",
         {EOPNOTSUPP, {}},
         WakeReadiness::TurnOnResult::Unsupported,
         0,
         "不支持魔术包唤醒",
         SurveyWake::Unsupported,
         SurveyWakeReason::NoWake},
        {"no right",
         {0, {kMagic, 0}, EPERM},
         WakeReadiness::TurnOnResult::Failed,
         1,
         "CAP_NET_ADMIN",
         SurveyWake::Off,
         SurveyWakeReason::TurnOnFailed},
        {"driver refuses",
         {0, {kMagic, 0}, EINVAL},
         WakeReadiness::TurnOnResult::Failed,
         1,
         "Invalid argument",
         SurveyWake::Off,
         SurveyWakeReason::TurnOnFailed},
        {"driver keeps it off",
         {0, {kMagic, 0}, 0, true},
         WakeReadiness::TurnOnResult::Failed,
         1,
         "Input/output error",
         SurveyWake::Off,
         SurveyWakeReason::TurnOnFailed},
        {"cannot read",
         {EIO, {}},
         WakeReadiness::TurnOnResult::Failed,
         0,
         "无法在网络接口 eth0 上开启",
         SurveyWake::Unknown,
         SurveyWakeReason::QueryFailed},
    };
    for (const Case& c : cases) {
        FakeEthtool ethtool;
        ethtool.adapters["eth0"] = c.adapter;
        WakeReadiness readiness(ethtool);
        int error = 0;
        EXPECT_EQ(readiness.TurnOn("eth0", error), c.result) << c.name;
        ethtool.adapters["eth0"].setCalls = 0;
        ethtool.adapters["eth0"].state = c.adapter.state;
        const std::string line = WakeTurnOnLine(readiness, "eth0");
        if (std::string(c.line).empty())
            EXPECT_EQ(line, "") << c.name;
        else
            EXPECT_NE(line.find(c.line), std::string::npos) << c.name << ": " << line;
        EXPECT_EQ(ethtool.adapters["eth0"].setCalls, c.setCalls) << c.name;
        const SurveyAdapter adapter = readiness.Describe("eth0");
        EXPECT_EQ(adapter.wake, c.after) << c.name;
        EXPECT_EQ(adapter.reason, static_cast<std::uint8_t>(c.reason)) << c.name;
    }

    // Other modes the adapter has on stay on; a later success clears the failure.
    FakeEthtool ethtool;
    ethtool.adapters["eth0"] = {0, {kMagic | kPhy, kPhy}, EPERM};
    WakeReadiness readiness(ethtool);
    int error = 0;
    EXPECT_EQ(readiness.TurnOn("eth0", error), WakeReadiness::TurnOnResult::Failed);
    EXPECT_EQ(error, EPERM);
    ethtool.adapters["eth0"].setError = 0;
    EXPECT_EQ(readiness.TurnOn("eth0", error), WakeReadiness::TurnOnResult::TurnedOn);
    EXPECT_EQ(ethtool.adapters["eth0"].state.enabled, kMagic | kPhy);
    EXPECT_EQ(readiness.Describe("eth0").reason, 0);
}
