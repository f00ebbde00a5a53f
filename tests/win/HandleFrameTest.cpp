// The frame handler as the receiver thread runs it, with a stand-in log window
// and the real settings file.
#include "CountdownHost.h"
#include "FrameBuilder.h"
#include "LogEntry.h"
#include "TestSupport.h"
#include "UdpSocketClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace tolvane;
using testing_support::Address;
using testing_support::ConfigFile;
using testing_support::Frame;
using testing_support::Gbk;
using testing_support::LogRecorder;

namespace {

int Handle(CUdpSocket& receiver, const std::vector<std::uint8_t>& frame, DWORD sender = Address(10, 0, 0, 7))
{
    return receiver.HandleFrame(sender, frame.data(), static_cast<int>(frame.size()));
}

constexpr char kSettings[] = "[SYSTEM]\r\nCentralID=12345\r\nCentralIP=1.2.3.4\r\nEnable=1\r\nAutoShutDown=0\r\n";

} // namespace

TEST(HandleFrame, RejectionsLogTheirVerdictOnlyAndLeaveTheSettingsAlone)
{
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::uint8_t> frame;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        {"checksum", kSettings, Frame("12345", {.badChecksum = true}), "数据校验和出错！"},
        {"checksum before command", kSettings, Frame("12345", {.command = 0x25, .badChecksum = true}),
         "数据校验和出错！"},
        {"command 0x25", kSettings, Frame("12345", {.command = 0x25}), "命令码不匹配, 收到的命令码是 0x25！"},
        {"command in uppercase hex", kSettings, Frame("12345", {.command = 0x0A}),
         "命令码不匹配, 收到的命令码是 0x0A！"},
        {"other identity", kSettings, Frame("54321"), "中控的ID不匹配！"},
        {"identity not followed by zero", kSettings, Frame("1234567890"), "中控的ID不匹配！"},
        {"no settings file", "", Frame("12345"), "未设置中控的ID，不响应任何中控设备的命令！"},
        {"not enabled", "[SYSTEM]\r\nCentralID=12345\r\nCentralIP=1.2.3.4\r\nEnable=0\r\n", Frame("12345"),
         "未选中\"响应此中控设备的命令\"！"},
        {"enable 2", "[SYSTEM]\r\nCentralID=12345\r\nCentralIP=1.2.3.4\r\nEnable=2\r\n", Frame("12345"),
         "未选中\"响应此中控设备的命令\"！"},
        {"enable missing", "[SYSTEM]\r\nCentralID=0000000001\r\nCentralIP=1.2.3.4\r\n", Frame("0000000001"),
         "未选中\"响应此中控设备的命令\"！"},
        {"too short", kSettings, Frame("12345", {.length = 10}), "数据长度不足(10字节)，不是完整的命令帧！"},
        {"empty", kSettings, {}, "数据长度不足(0字节)，不是完整的命令帧！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFile config;
        if (!c.settings.empty())
            config.Write(c.settings);
        const std::string before = config.Bytes();
        LogRecorder log;
        CUdpSocketClient receiver(log.Hwnd());

        EXPECT_EQ(Handle(receiver, c.frame), -1);

        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        const std::string expected = Gbk(c.text);
        EXPECT_EQ(entries[0].data, expected);
        EXPECT_EQ(entries[0].packed, expected.size()) << "a text entry: its byte length and no flags";
        EXPECT_EQ(config.Bytes(), before) << "a rejected frame must not touch the settings";
        EXPECT_EQ(config.Exists(), !c.settings.empty());
    }
}

TEST(HandleFrame, BaseReceiverTestsTheChecksumOnly)
{
    ConfigFile config; // no settings at all: the identity would not match
    LogRecorder log;
    CUdpSocket receiver(log.Hwnd());
    EXPECT_EQ(Handle(receiver, Frame("54321", {.command = 0x25})), 0);
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(Handle(receiver, Frame("12345", {.badChecksum = true})), -1);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].data, Gbk("数据校验和出错！"));
    EXPECT_EQ(entries[0].packed, 16u);
    EXPECT_FALSE(config.Exists());
}

TEST(HandleFrame, WithoutLogWindowItStillDecides)
{
    ConfigFile config;
    config.Write(kSettings);
    CUdpSocketClient receiver(nullptr);
    EXPECT_EQ(Handle(receiver, Frame("54321")), -1);
    EXPECT_EQ(Handle(receiver, Frame("12345", {.length = 3})), -1);
}

// Accepted frames with AutoShutDown zero (or missing) open the prompt; the
// test cancels it, so nothing powers off. Non-zero values power off at once,
// which would end this Wine session: the end-to-end tests cover those.
TEST(HandleFrame, AcceptedFrameStoresTheSenderThenOpensThePrompt)
{
    SKIP_WITHOUT_WINDOWS();
    struct Case {
        const char* autoShutDown; // nullptr: key missing
        const char* identity;
        DWORD sender;
        const char* storedAddress;
    };
    const Case cases[] = {
        {"0", "12345", Address(192, 168, 1, 20), "192.168.1.20"},
        {nullptr, "12345", Address(10, 0, 0, 7), "10.0.0.7"},
        {"abc", "0000000001", Address(255, 0, 1, 254), "255.0.1.254"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedAddress);
        ConfigFile config;
        std::string settings = std::string("[SYSTEM]\r\nCentralID=") + c.identity + "\r\nEnable= 01\r\n";
        if (c.autoShutDown != nullptr)
            settings += std::string("AutoShutDown=") + c.autoShutDown + "\r\n";
        config.Write(settings); // CentralIP absent: it must be created
        LogRecorder log;
        CUdpSocketClient receiver(log.Hwnd());
        // No owner window: the prompt runs on the handler's thread.
        CCountdownHost countdown;
        receiver.SetPromptRunner([&](std::uint32_t number) { countdown.ShowFor(receiver.Engine(), number); });

        std::string addressWhilePromptOpen;
        int result = 99;
        testing_support::WithPromptPoller(
            [&](HWND prompt) {
                addressWhilePromptOpen = config.Get("CentralIP");
                ::PostMessageA(prompt, WM_COMMAND, IDCANCEL, 0);
                return true;
            },
            [&] { result = Handle(receiver, Frame(c.identity), c.sender); });

        EXPECT_EQ(result, 0);
        EXPECT_EQ(addressWhilePromptOpen, c.storedAddress) << "stored before the prompt opens";
        EXPECT_EQ(config.Get("CentralIP"), c.storedAddress);
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].data, Gbk("关闭计算机倒计时开始(10秒)！"));
        EXPECT_EQ(entries[0].packed, entries[0].data.size());
        EXPECT_EQ(testing_support::FindDialogOfThisThread(), nullptr) << "the prompt is gone";
    }
}

// With an owner window the prompt is not run here: the handler posts it to
// the owner and returns at once. Copies neither post nor block.
TEST(HandleFrame, PromptGoesToTheOwnerWindowAndCopiesOpenNothing)
{
    SKIP_WITHOUT_WINDOWS();
    ConfigFile config;
    config.Write(kSettings);
    LogRecorder log;
    HWND owner = ::CreateWindowExA(0, "STATIC", "owner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    std::uint32_t promptNumber = 0;
    auto promptsPosted = [owner, &promptNumber] {
        int count = 0;
        MSG msg;
        while (::PeekMessageA(&msg, owner, WM_SHUTDOWN_PROMPT, WM_SHUTDOWN_PROMPT, PM_REMOVE)) {
            promptNumber = static_cast<std::uint32_t>(msg.wParam);
            ++count;
        }
        return count;
    };
    CUdpSocketClient receiver(log.Hwnd(), owner);

    EXPECT_EQ(Handle(receiver, Frame("12345")), 0);
    EXPECT_EQ(testing_support::FindDialogOfThisThread(), nullptr) << "no prompt on the handler's thread";
    EXPECT_EQ(Handle(receiver, Frame("12345")), -1) << "a copy while the prompt is due";
    EXPECT_EQ(promptsPosted(), 1);

    // The owner runs the prompt and the user cancels it.
    testing_support::WithPromptPoller(
        [](HWND prompt) {
            ::PostMessageA(prompt, WM_COMMAND, IDCANCEL, 0);
            return true;
        },
        [&] {
            CCountdownHost countdown;
            countdown.ShowFor(receiver.Engine(), promptNumber);
        });
    EXPECT_EQ(Handle(receiver, Frame("12345")), -1) << "a copy just after the cancel";
    EXPECT_EQ(promptsPosted(), 0);

    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].data, Gbk("关闭计算机倒计时开始(10秒)！"));
    EXPECT_EQ(entries[1].data, Gbk("已在倒计时，忽略重复的关机命令！"));
    EXPECT_EQ(entries[2].data, Gbk("刚刚取消了关机，忽略重复的关机命令！"));
    EXPECT_EQ(config.Get("CentralIP"), "10.0.0.7");
    ::DestroyWindow(owner);
}

// A power-off the system took, and the program still running at its
// deadline: a row says so, and the survey's last command says not powered off.
TEST(HandleFrame, APowerOffTakenButNotDoneIsToldAtItsDeadline)
{
    // The system's power-off stood in for: it takes the request and nothing happens.
    class StillOn : public CUdpSocketClient {
    public:
        using CUdpSocketClient::CUdpSocketClient;
        int calls = 0;

    protected:
        void PowerOff(std::function<void(const PowerOffResult&)> answered) override
        {
            ++calls;
            answered({});
        }
        DWORD PowerOffDeadlineMs() const override { return 200; }
    };
    ConfigFile config;
    config.Write("[SYSTEM]\r\nCentralID=12345\r\nEnable=1\r\nAutoShutDown=1\r\n");
    LogRecorder log;
    // Never freed: the deadline's thread may still be inside it at the end.
    auto* receiver = new StillOn(log.Hwnd());
    EXPECT_EQ(Handle(*receiver, Frame("12345")), 0);
    EXPECT_EQ(receiver->calls, 1);
    const std::string notDone = Gbk("关机请求已被系统接受，但 60 秒后计算机仍未关闭（关机被中止或被策略阻止）");
    const auto told = [&] {
        const auto entries = log.Entries();
        return entries.size() == 2 && entries[1].data == notDone;
    };
    EXPECT_TRUE(testing_support::PumpUntil(told, 5000));
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].data, Gbk("立即关闭计算机！"));
    EXPECT_EQ(receiver->Engine().LastCommand().outcome, SurveyOutcome::NotPoweredOff);
}
