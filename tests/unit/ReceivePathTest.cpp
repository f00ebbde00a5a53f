// The portable pieces of the receive path: the port setting, the group
// memberships to change, the log channel and its queue between the receiver
// and the log window, the gate in front of the prompt, and the texts they log.
#include "LogChannel.h"
#include "LogEntry.h"
#include "LogQueue.h"
#include "LogTexts.h"
#include "MembershipPlan.h"
#include "PortSetting.h"
#include "PromptGate.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tolvane;
using testing_support::Gbk;
using namespace std::chrono_literals;

TEST(PortSetting, OnlyAWholeNumberFromOneTo65535IsAPort)
{
    struct Case {
        const char* text;
        int port; // 0: no port
    };
    const Case cases[] = {
        {"8001", 8001},
        {"1", 1},
        {"65535", 65535},
        {" 8001 ", 8001},
        {"08001", 8001},
        {"0", 0},
        {"65536", 0},
        {"80010", 0},
        {"4294975297", 0},
        {"", 0},
        {"   ", 0},
        {"-8001", 0},
        {"+8001", 0},
        {"8001x", 0},
        {"80 01", 0},
        {"0x1F41", 0},
        {"8001.0", 0},
        {"\xB6\xCB", 0},
        {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        const auto port = ParsePortSetting(c.text);
        EXPECT_EQ(port.value_or(0), c.port) << '"' << c.text << '"';
    }
    EXPECT_FALSE(ParsePortSetting(nullptr));
}

namespace {

QueuedLogEntry Text(const std::string& text)
{
    return {text, PackLogParam(static_cast<std::uint32_t>(text.size()), 0)};
}

} // namespace

TEST(MembershipPlan, AnInterfaceThatCameBackUnderItsOldAddressIsJoinedAgain)
{
    using List = std::vector<InterfaceAddress>;
    const std::uint32_t a = 0x0100000a; // 10.0.0.1 in network order
    const std::uint32_t b = 0x0102000a; // 10.2.0.1
    const std::uint32_t c = 0x0202000a; // 10.2.0.2
    struct Case {
        const char* name;
        List joined, present, drop, add;
    };
    const Case cases[] = {
        {"first scan", {}, {{1, a}, {7, b}}, {}, {{1, a}, {7, b}}},
        {"nothing changed", {{1, a}, {7, b}}, {{7, b}, {1, a}}, {}, {}},
        {"adapter gone", {{1, a}, {7, b}}, {{1, a}}, {{7, b}}, {}},
        {"adapter came back with the same address", {{1, a}, {7, b}}, {{1, a}, {8, b}}, {{7, b}}, {{8, b}}},
        {"interface has a new address", {{7, a}}, {{7, b}}, {{7, a}}, {{7, b}}},
        {"second address of one interface", {{7, a}}, {{7, a}, {7, b}}, {}, {}},
        {"listed twice", {}, {{7, b}, {7, b}}, {}, {{7, b}}},
        {"no list: the system's choice", {{1, a}}, {{0, 0}}, {{1, a}}, {{0, 0}}},
        // One membership per interface: Windows refuses a second join on it.
        {"first scan, two addresses on one interface", {}, {{7, a}, {7, b}, {1, c}}, {}, {{7, a}, {1, c}}},
        {"joined through the address listed second", {{7, b}}, {{7, a}, {7, b}}, {}, {}},
        {"the joining address went, another stays", {{7, a}}, {{7, b}, {7, c}}, {{7, a}}, {{7, b}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MembershipPlan plan = PlanMembership(c.joined, c.present);
        EXPECT_EQ(plan.drop, c.drop);
        EXPECT_EQ(plan.add, c.add);
    }
}

TEST(MembershipPlan, AJoinRefusedOnAnInterfaceJoinedAlreadyStillCountsAsMember)
{
    struct Case {
        JoinAnswer answer;
        bool interfaceWasJoined;
        bool member;
    };
    const Case cases[] = {
        {JoinAnswer::Done, false, true},
        {JoinAnswer::InUse, false, true},
        {JoinAnswer::InUse, true, true},
        // Windows: the interface is joined already, through an address it lost.
        {JoinAnswer::AddressNotKnown, true, true},
        // An interface never joined: its address went away meanwhile.
        {JoinAnswer::AddressNotKnown, false, false},
        {JoinAnswer::OtherError, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer) * 2 + c.interfaceWasJoined);
        EXPECT_EQ(JoinLeftMember(c.answer, c.interfaceWasJoined), c.member);
    }
}

TEST(MembershipPlan, EveryAddressOfAJoinedInterfaceIsListed)
{
    using List = std::vector<InterfaceAddress>;
    using Addresses = std::vector<std::uint32_t>;
    const std::uint32_t a = 0x0100000a, b = 0x0200000a, c = 0x0102000a;
    struct Case {
        const char* name;
        List joined, present;
        Addresses listed;
    };
    const Case cases[] = {
        {"both addresses of the interface joined once", {{7, a}}, {{7, a}, {7, b}, {9, c}}, {a, b}},
        {"two interfaces", {{7, b}, {9, c}}, {{7, a}, {7, b}, {9, c}}, {a, b, c}},
        {"none joined", {}, {{7, a}}, {}},
        {"the system's choice names no address", {{0, 0}}, {{0, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AddressesOfJoinedInterfaces(c.joined, c.present), c.listed);
    }
}

namespace {

// A channel that keeps what it is given.
struct KeptChannel : LogChannel {
    std::vector<QueuedLogEntry> entries;
    void Entry(QueuedLogEntry entry) override { entries.push_back(std::move(entry)); }
};

} // namespace

TEST(LogChannel, RowsAreCutToWhatARowShowsAndFramesKeepTheirBytesAndFlags)
{
    const std::string zeros("\x00\x01\x00\xFF", 4);
    const std::string long700(700, 'x');
    const struct {
        const char* what;
        bool frame;
        std::string data;
        int length;           // for a frame
        std::string expected; // the entry's bytes
    } cases[] = {
        {"a text", false, "已接收", 0, "已接收"},
        {"a text of 700 bytes", false, long700, 0, std::string(512, 'x')},
        {"a frame with zeros", true, zeros, 4, zeros},
        {"a frame of 700 bytes", true, long700, 700, std::string(512, 'x')},
        {"a frame of no bytes", true, "", 0, ""},
        {"a length below zero", true, "abc", -1, ""},
    };
    for (const auto& c : cases) {
        KeptChannel channel;
        if (c.frame)
            channel.Frame(c.data.data(), c.length);
        else
            channel.Text(c.data);
        ASSERT_EQ(channel.entries.size(), 1u) << c.what;
        const QueuedLogEntry& entry = channel.entries[0];
        EXPECT_EQ(entry.data, c.expected) << c.what;
        EXPECT_EQ(LogParamLength(entry.packed), c.expected.size()) << c.what;
        EXPECT_EQ(LogParamFlags(entry.packed), c.frame ? (LOG_FRAME | LOG_RECEIVED) : 0u) << c.what;
    }
}

TEST(LogQueue, KeepsOrderWakesOncePerBatchAndCountsWhatDidNotFit)
{
    LogQueue queue(3);
    bool wake = false;
    std::vector<bool> wakes;
    std::vector<bool> kept;
    for (const char* text : {"verdict 1", "bytes 1", "verdict 2", "bytes 2", "verdict 3"}) {
        kept.push_back(queue.Push(Text(text), wake));
        wakes.push_back(wake);
    }
    EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(wakes, (std::vector<bool>{true, false, false, false, false})) << "one notice for the whole batch";

    std::size_t leftOut = 99;
    const auto taken = queue.TakeAll(leftOut);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].data, "verdict 1");
    EXPECT_EQ(taken[1].data, "bytes 1");
    EXPECT_EQ(taken[2].data, "verdict 2");
    EXPECT_EQ(leftOut, 2u);

    // Taken: the count starts again and the next entry wakes the reader again.
    EXPECT_TRUE(queue.TakeAll(leftOut).empty());
    EXPECT_EQ(leftOut, 0u);
    EXPECT_TRUE(queue.Push(Text("later"), wake));
    EXPECT_TRUE(wake);
}

TEST(LogQueue, NothingIsLostOrCountedTwiceBetweenThreads)
{
    // One writer floods, one reader drains: every entry is either taken or
    // counted as left out, and the taken ones come in the order written.
    LogQueue queue(64);
    constexpr int kEntries = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        bool wake = false;
        for (int i = 0; i < kEntries; ++i)
            queue.Push({std::to_string(i), 0}, wake);
        done = true;
    });
    std::size_t taken = 0;
    std::size_t leftOut = 0;
    long last = -1;
    bool ordered = true;
    for (;;) {
        const bool finished = done;
        std::size_t dropped = 0;
        for (const auto& entry : queue.TakeAll(dropped)) {
            const long n = std::stol(entry.data);
            ordered = ordered && n > last;
            last = n;
            ++taken;
        }
        leftOut += dropped;
        if (finished)
            break;
    }
    writer.join();
    std::size_t dropped = 0;
    taken += queue.TakeAll(dropped).size();
    leftOut += dropped;
    EXPECT_TRUE(ordered);
    EXPECT_EQ(taken + leftOut, static_cast<std::size_t>(kEntries));
}

TEST(PromptGate, OnePromptAtATimeAndACancelIsNotOverruledByCopies)
{
    using Decision = PromptGate::Decision;
    const auto t0 = PromptGate::Clock::time_point{} + 1h;
    PromptGate gate;
    struct Step {
        const char* what;
        std::chrono::milliseconds at;
        Decision expected;
    };

    EXPECT_EQ(gate.Request(t0), Decision::OpenPrompt);
    EXPECT_EQ(gate.Request(t0 + 100ms), Decision::AlreadyOpen) << "a copy while the prompt is open";
    EXPECT_EQ(gate.Request(t0 + 200ms), Decision::AlreadyOpen);
    gate.Closed(true, t0 + 3s);
    const Step afterCancel[] = {
        {"copy just after the cancel", 3100ms, Decision::CopyOfCancelled},
        {"copy late in the window", 7900ms, Decision::CopyOfCancelled},
        {"a new press after the window", 8000ms, Decision::OpenPrompt},
        {"its copy", 8100ms, Decision::AlreadyOpen},
    };
    for (const Step& step : afterCancel)
        EXPECT_EQ(gate.Request(t0 + step.at), step.expected) << step.what;

    // Ended with OK (or a power-off the system refused): the next command prompts at once.
    gate.Closed(false, t0 + 9s);
    EXPECT_EQ(gate.Request(t0 + 9s + 10ms), Decision::OpenPrompt);
    // A cancel long after the first one starts a window of its own.
    gate.Closed(true, t0 + 20s);
    EXPECT_EQ(gate.Request(t0 + 24s), Decision::CopyOfCancelled);
    EXPECT_EQ(gate.Request(t0 + 25s), Decision::OpenPrompt);
}

TEST(LogTexts, ReceivePathTextsAreTheirCodePage936Bytes)
{
    struct Case {
        const char* bytes;
        const char* utf8;
    };
    const Case cases[] = {
        {kTextAlreadyCountingDown, "已在倒计时，忽略重复的关机命令！"},
        {kTextCopyOfCancelled, "刚刚取消了关机，忽略重复的关机命令！"},
        {kTextPowerOffRefused, "系统拒绝关机：%s"},
        {kTextPromptFailed, "无法打开关机倒计时窗口：%s"},
        {kTextNotListening, "未在监听：%s"},
        {kTextListeningAgain, "已恢复监听端口 %u！"},
        {kTextJoinedInterface, "已在网络接口 %s 上加入组播组！"},
        {kTextBadPort, "端口设置 MulticastRecvPort=\"%s\" 无效，应为 1 到 65535 的数字"},
        {kTextPortChanged, "监听端口已改为 %u！"},
        {kTextBadPortKept, "端口设置 MulticastRecvPort=\"%s\" 无效，应为 1 到 65535 的数字；继续监听端口 %u"},
        {kTextPortError, "端口 %u：%s"},
        {kTextNoInterface, "没有可加入组播组的网络接口"},
        {kTextInternalError, "内部错误：%s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, Gbk(c.utf8)) << c.utf8;
}
