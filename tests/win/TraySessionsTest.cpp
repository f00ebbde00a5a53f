// Without the service every session's tray program hears each command, and
// only the one the sessions choose may act: a countdown that runs out in a
// session nobody looks at would power off over the console user's cancel.
// Wine runs one session and lists none, so a stand-in answers as
// ProcessIdToSessionId, WTSGetActiveConsoleSessionId and WTSEnumerateSessions
// would on a computer with several users.
#include "FrameBuilder.h"
#include "LogTexts.h"
#include "TestSupport.h"
#include "TextFormat.h"
#include "UdpSocketClient.h"
#include "UniqueHandle.h"
#include "WtsSessionSystem.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace tolvane;
using testing_support::Address;
using testing_support::ConfigFile;
using testing_support::Frame;
using testing_support::Gbk;
using testing_support::LogRecorder;

namespace {

constexpr char kSettings[] = "[SYSTEM]\r\nCentralID=12345\r\nCentralIP=1.2.3.4\r\nEnable=1\r\nAutoShutDown=0\r\n";

// The computer's sessions as a test sets them; answers as Windows documents.
struct Computer {
    DWORD own = 1;
    DWORD console = 1;
    std::map<DWORD, WTS_CONNECTSTATE_CLASS> sessions;
    std::set<DWORD> trays; // sessions with a tray program, besides this one
    bool listRefused = false;
};

class StandInSessions : public SessionSystem {
public:
    explicit StandInSessions(const Computer& computer) : m_computer(computer) {}
    bool OwnSession(DWORD& session) override
    {
        session = m_computer.own;
        return true;
    }
    DWORD ConsoleSession() override { return m_computer.console; }
    bool Sessions(std::vector<SessionEntry>& sessions) override
    {
        if (m_computer.listRefused) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        for (const auto& [session, state] : m_computer.sessions)
            sessions.push_back({session, state});
        return true;
    }
    bool TrayRuns(DWORD session) override { return m_computer.trays.count(session) != 0; }

private:
    const Computer& m_computer;
};

class TrayReceiver : public CUdpSocketClient {
public:
    using CUdpSocketClient::CUdpSocketClient;
    // Windows answers at once, before CanAsk returns.
    std::string CanAskNow()
    {
        std::string said = "no answer";
        CanAsk([&said](AskAnswer answer) {
            said = answer.asker == Asker::Here     ? "here"
                   : answer.asker == Asker::Nobody ? "power off at once"
                                                   : "session " + std::to_string(answer.session);
        });
        return said;
    }
};

int Handle(CUdpSocket& receiver, const std::vector<std::uint8_t>& frame)
{
    return receiver.HandleFrame(Address(10, 0, 0, 7), frame.data(), static_cast<int>(frame.size()));
}

} // namespace

TEST(TraySessions, TheTrayTheSessionsChooseActsForTheComputer)
{
    // Session 0 holds the services: disconnected, no tray. 65536 is a listener.
    struct Case {
        const char* name;
        Computer computer;
        const char* expected;
    };
    const Case cases[] = {
        {"switched away: the console's tray asks",
         {2, 1, {{0, WTSDisconnected}, {1, WTSActive}, {2, WTSDisconnected}, {65536, WTSListen}}, {1}},
         "session 1"},
        {"at the console, with a switched-away session beside",
         {1, 1, {{0, WTSDisconnected}, {1, WTSActive}, {2, WTSDisconnected}}, {2}},
         "here"},
        {"a remote user while the console shows the logon screen",
         {3, 1, {{0, WTSDisconnected}, {1, WTSConnected}, {3, WTSActive}}, {}},
         "here"},
        {"nobody in front of any session: at once, as the service does",
         {2, 1, {{0, WTSDisconnected}, {1, WTSConnected}, {2, WTSDisconnected}}, {}},
         "power off at once"},
        {"the list refused: asks its own user, as a tray alone",
         {2, 1, {{1, WTSActive}, {2, WTSDisconnected}}, {1}, true},
         "here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrayReceiver receiver(nullptr);
        receiver.SetSessions(std::make_unique<StandInSessions>(c.computer));
        EXPECT_EQ(receiver.CanAskNow(), c.expected);
    }
}

// The tray of a switched-away session stands aside: no countdown of its own,
// a row that names the tray that handles it. Once that tray has ended, the
// next command is this one's.
TEST(TraySessions, ASwitchedAwayTrayLeavesTheCommandToTheConsolesUntilThatOneEnds)
{
    ConfigFile config;
    config.Write(kSettings);
    LogRecorder log;
    Computer computer{2, 1, {{0, WTSDisconnected}, {1, WTSActive}, {2, WTSDisconnected}}, {1}};
    TrayReceiver receiver(log.Hwnd());
    receiver.SetSessions(std::make_unique<StandInSessions>(computer));
    std::vector<std::uint32_t> prompts;
    receiver.SetPromptRunner([&](std::uint32_t number) {
        prompts.push_back(number);
        receiver.Engine().PromptEnded(number, PromptOutcome::Cancelled);
    });

    EXPECT_EQ(Handle(receiver, Frame("12345")), 0);
    EXPECT_EQ(Handle(receiver, Frame("12345")), 0) << "a copy: still the other tray's";
    EXPECT_TRUE(prompts.empty()) << "no countdown in a session nobody looks at";
    EXPECT_EQ(config.Get("CentralIP"), "10.0.0.7");
    const std::string leftTo = Gbk("关机命令由会话 1 中的托盘程序处理");
    EXPECT_EQ(FormatText(kTextHandledInSession, 1u), leftTo);

    // The console's tray ends, and this session's user is back at the console.
    computer.trays.clear();
    computer.console = 2;
    computer.sessions[1] = WTSDisconnected;
    computer.sessions[2] = WTSActive;
    EXPECT_EQ(Handle(receiver, Frame("12345")), 0);
    EXPECT_EQ(prompts.size(), 1u) << "the next command is asked here";

    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].data, leftTo);
    EXPECT_EQ(entries[1].data, leftTo);
    EXPECT_EQ(entries[2].data, Gbk("关闭计算机倒计时开始(10秒)！"));
}

// The real system: each tray's marker is seen for as long as it runs, and
// under Wine, which lists no session, the tray asks its user as before.
TEST(TraySessions, TheMarkerLastsAsLongAsTheTrayAndWineAsksHere)
{
    DWORD own = 0;
    ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &own));
    const std::string marker = WtsSessionSystem::MarkerName(own, true);
    {
        TrayReceiver receiver(nullptr);
        auto sessions = std::make_unique<WtsSessionSystem>();
        EXPECT_TRUE(sessions->TrayRuns(own));
        EXPECT_FALSE(sessions->TrayRuns(own + 100)) << "no tray runs in a session that does not exist";
        receiver.SetSessions(std::move(sessions));
        EXPECT_EQ(receiver.CanAskNow(), "here");
    }
    const UniqueKernelHandle after(::OpenMutexA(SYNCHRONIZE, FALSE, marker.c_str()));
    EXPECT_FALSE(after) << "the marker goes with the tray";
}
