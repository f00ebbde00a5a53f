// The engine with every port faked: each case is a run of datagrams, answers
// and waits, and the one trail of calls the engine must make in that order.
#include "AgentEngine.h"
#include "FrameBuilder.h"
#include "IpAddress.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace tolvane;
using testing_support::Gbk;

namespace {

constexpr std::uint32_t kSender = 0x0700000A; // 10.0.0.7 as it sits in memory

std::vector<std::uint8_t> Frame(const char* identity = "12345", bool badChecksum = false)
{
    return testing_support::Frame(identity, {.badChecksum = badChecksum});
}

// Every port at once; each call it gets is one line of the trail.
struct Room : SettingsStore, PromptHost, PowerOffSwitch, AuditSink, LogSink, SteadyClock {
    std::map<SettingKey, std::string> settings{
        {SettingKey::CentralID, "12345"}, {SettingKey::Enable, "1"}, {SettingKey::AutoShutDown, "0"}};
    bool canAsk = true;
    std::optional<std::uint32_t> handledIn;       // the session of the program that handles commands instead
    std::optional<PromptOutcome> answerInsideAsk; // the host answers before Ask returns
    PowerOffResult powerOffResult;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::vector<std::string> trail;
    std::uint32_t lastAsked = 0;
    AgentEngine* engine = nullptr;
    std::vector<std::function<void()>> watches; // run when the deadline passes
    // The host and the system answer later, as tolvaned's logind does.
    bool deferAnswers = false;
    std::function<void(AskAnswer)> canAskLater;
    std::function<void(const PowerOffResult&)> powerOffLater;

    std::string Read(SettingKey key) override
    {
        const auto it = settings.find(key);
        return it == settings.end() ? std::string() : it->second;
    }
    void Write(SettingKey key, const std::string& value) override
    {
        settings[key] = value;
        trail.push_back(std::string("write ") + SettingRowOf(key).key + "=" + value);
    }
    AskAnswer Asked() const
    {
        if (handledIn)
            return {Asker::Elsewhere, *handledIn};
        return {canAsk ? Asker::Here : Asker::Nobody};
    }
    void CanAsk(std::function<void(AskAnswer)> answer) override
    {
        if (deferAnswers)
            canAskLater = std::move(answer);
        else
            answer(Asked());
    }
    void Ask(std::uint32_t number) override
    {
        lastAsked = number;
        trail.push_back("ask " + std::to_string(number));
        if (answerInsideAsk)
            engine->PromptEnded(number, *answerInsideAsk);
    }
    void RunAside(std::function<void()> work) override
    {
        trail.push_back("aside");
        work();
    }
    void PowerOff(std::function<void(const PowerOffResult&)> answered) override
    {
        trail.push_back("power-off");
        if (deferAnswers)
            powerOffLater = std::move(answered);
        else
            answered(powerOffResult);
    }
    void HostAnswers() { std::exchange(canAskLater, nullptr)(Asked()); }
    void SystemAnswers() { std::exchange(powerOffLater, nullptr)(powerOffResult); }
    void WatchPowerOff(std::function<void()> stillOn) override { watches.push_back(std::move(stillOn)); }
    // The process still runs when the power-off's deadline has passed.
    void StillOn()
    {
        std::vector<std::function<void()>> due;
        due.swap(watches);
        for (const auto& watch : due)
            watch();
    }
    void Record(AuditEvent event, const std::string& details) override
    {
        trail.push_back(std::string("audit ") + AuditEventName(event) + " | " + details);
    }
    void RecordFrame(AuditEvent event, std::uint32_t sender, const std::uint8_t*, std::size_t length,
                     const std::string& details) override
    {
        std::uint8_t octets[4];
        std::memcpy(octets, &sender, sizeof octets);
        trail.push_back(std::string("audit ") + AuditEventName(event) + " " + FormatSenderAddress(octets) + " " +
                        std::to_string(length) + " | " + details);
    }
    void RecordRefused(int verdict, std::uint32_t, const std::uint8_t*, std::size_t, const std::string& text) override
    {
        trail.push_back("refused " + std::to_string(verdict) + " | " + text);
    }
    void LogText(const std::string& text) override { trail.push_back("row " + text); }
    std::chrono::steady_clock::time_point Now() override { return now; }
};

// One thing that happens to the engine.
struct Step {
    enum Kind {
        Receive,
        Answer,
        AnswerOther,
        Fail,
        Wait,
        Orphan,
        Allow,
        NobodyToAsk,
        HandledInSession2, // another session's tray handles commands from now on
        AskedHere,         // and then this host's user is asked again
        StillOn,
        UnderWay,     // the system shows its shutdown under way
        CalledOff,    // and then called off
        Defer,        // from here on the host and the system answer later
        HostAnswers,  // whether anyone can be asked
        SystemAnswers // the power-off request's answer
    } kind;
    PromptOutcome outcome = PromptOutcome::Confirmed;
    std::vector<std::uint8_t> frame = Frame();
    int seconds = 0;
    int result = 0; // what HandleFrame returns, or 1/0 for true/false of an answer
};

Step Receive(int result = 0, std::vector<std::uint8_t> frame = Frame())
{
    return {Step::Receive, {}, std::move(frame), 0, result};
}
Step Answer(PromptOutcome outcome, bool counts = true)
{
    return {Step::Answer, outcome, {}, 0, counts ? 1 : 0};
}
Step Wait(int seconds)
{
    return {Step::Wait, {}, {}, seconds, 0};
}

std::string Row(const char* utf8)
{
    return "row " + Gbk(utf8);
}
std::string Audit(const char* event, const char* utf8Details = "")
{
    return std::string("audit ") + event + " 10.0.0.7 17 | " + Gbk(utf8Details);
}

const std::string kWrite = "write CentralIP=10.0.0.7";
const char kCountdown[] = "关闭计算机倒计时开始(10秒)！";
const std::string kCountdownRow = Row(kCountdown);
const std::string kAccepted = Audit("command", kCountdown);
const char kNotDone[] = "关机请求已被系统接受，但 60 秒后计算机仍未关闭（关机被中止或被策略阻止）";
const std::string kNotDoneRow = Row(kNotDone);

struct Case {
    const char* name;
    std::map<SettingKey, std::string> settings; // over the room's
    std::vector<Step> steps;
    std::vector<std::string> trail;
    AgentEngine::CancelRow cancelRow = AgentEngine::CancelRow::None;
    bool canAsk = true;
    PowerOffResult powerOff = {};
    std::optional<PromptOutcome> answerInsideAsk = std::nullopt;
};

void Play(const Case& c)
{
    SCOPED_TRACE(c.name);
    Room room;
    for (const auto& [key, value] : c.settings)
        room.settings[key] = value;
    room.canAsk = c.canAsk;
    room.powerOffResult = c.powerOff;
    room.answerInsideAsk = c.answerInsideAsk;
    AgentEngine engine(AgentPorts{room, room, room, room, room, room}, c.cancelRow);
    room.engine = &engine;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& s = c.steps[i];
        switch (s.kind) {
        case Step::Receive:
            EXPECT_EQ(engine.HandleFrame(kSender, s.frame.data(), s.frame.size()), s.result);
            break;
        case Step::Answer:
            EXPECT_EQ(engine.PromptEnded(room.lastAsked, s.outcome), s.result == 1);
            break;
        case Step::AnswerOther:
            EXPECT_FALSE(engine.PromptEnded(room.lastAsked + 1, s.outcome));
            EXPECT_FALSE(engine.PromptEnded(0, s.outcome));
            break;
        case Step::Fail:
            EXPECT_TRUE(engine.PromptFailed(room.lastAsked, "no desktop"));
            break;
        case Step::Wait:
            room.now += std::chrono::seconds(s.seconds);
            break;
        case Step::Orphan:
            engine.CarryOutOrphanedPrompt(s.outcome);
            break;
        case Step::Allow: // the admin adds the sender to the list
            room.settings[SettingKey::AllowedSenders] += ",10.0.0.7";
            break;
        case Step::NobodyToAsk: // the session query fails, or the session is briefly inactive
            room.canAsk = false;
            break;
        case Step::HandledInSession2:
            room.handledIn = 2;
            break;
        case Step::AskedHere:
            room.handledIn.reset();
            room.canAsk = true;
            break;
        case Step::StillOn:
            room.StillOn();
            break;
        case Step::UnderWay:
            engine.ShutdownSeen(true);
            break;
        case Step::CalledOff:
            engine.ShutdownSeen(false);
            break;
        case Step::Defer:
            room.deferAnswers = true;
            break;
        case Step::HostAnswers:
            room.HostAnswers();
            break;
        case Step::SystemAnswers:
            room.SystemAnswers();
            break;
        }
    }
    EXPECT_EQ(room.trail, c.trail);
}

} // namespace

TEST(AgentEngine, WhatEachCommandLeadsTo)
{
    const std::string notEnabled = Gbk("未选中\"响应此中控设备的命令\"！");
    const Case cases[] = {
        {"AutoShutDown=1 powers off at once, no prompt",
         {{SettingKey::AutoShutDown, "1"}},
         {Receive()},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off"}},
        {"no consent: refused, CentralIP untouched",
         {{SettingKey::Enable, "0"}},
         {Receive(-1)},
         {Row("未选中\"响应此中控设备的命令\"！"), "refused 4 | " + notEnabled}},
        {"wrong identity",
         {},
         {Receive(-1, Frame("54321"))},
         {Row("中控的ID不匹配！"), "refused 3 | " + Gbk("中控的ID不匹配！")}},
        {"bad checksum",
         {},
         {Receive(-1, Frame("12345", true))},
         {Row("数据校验和出错！"), "refused 1 | " + Gbk("数据校验和出错！")}},
        {"nobody there to cancel: power off at once",
         {},
         {Receive()},
         {kWrite, Row("无人登录，直接关闭计算机"), Audit("command", "无人登录，直接关闭计算机"), "power-off"},
         AgentEngine::CancelRow::None,
         false},
        // The gate is asked before the session: a copy is a copy whatever
        // the session query says in the meantime.
        {"a copy during the countdown while nobody can be asked: still a copy",
         {},
         {Receive(), {Step::NobodyToAsk}, Receive(-1)},
         {kWrite, kCountdownRow, kAccepted, "ask 1", kWrite, Row("已在倒计时，忽略重复的关机命令！"),
          Audit("copy-ignored", "已在倒计时，忽略重复的关机命令！")}},
        {"a copy just after a cancel while nobody can be asked: still a copy; a later press powers off",
         {},
         {Receive(), Answer(PromptOutcome::Cancelled), {Step::NobodyToAsk}, Wait(3), Receive(-1), Wait(3), Receive()},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Audit("prompt-cancelled"), kWrite,
          Row("刚刚取消了关机，忽略重复的关机命令！"), Audit("copy-ignored", "刚刚取消了关机，忽略重复的关机命令！"),
          kWrite, Row("无人登录，直接关闭计算机"), Audit("command", "无人登录，直接关闭计算机"), "power-off"}},
        // Without the service each session's tray hears the frame; only one
        // may act, or a countdown nobody sees overrules the console's cancel.
        {"another session's tray handles it: a row names it, nothing is asked or powered off, copies alike",
         {},
         {{Step::HandledInSession2}, Receive(), Wait(1), Receive()},
         {kWrite, Row("关机命令由会话 2 中的托盘程序处理"), Audit("command", "关机命令由会话 2 中的托盘程序处理"),
          kWrite, Row("关机命令由会话 2 中的托盘程序处理"), Audit("command", "关机命令由会话 2 中的托盘程序处理")}},
        {"that tray has gone by the next frame: this one asks at once, the gate not left shut",
         {},
         {{Step::HandledInSession2}, Receive(), {Step::AskedHere}, Receive()},
         {kWrite, Row("关机命令由会话 2 中的托盘程序处理"), Audit("command", "关机命令由会话 2 中的托盘程序处理"),
          kWrite, kCountdownRow, kAccepted, "ask 1"}},
        {"nobody there and the power-off refused: the next press is a command again, not a copy",
         {},
         {Receive(), Wait(10), Receive()},
         {kWrite, Row("无人登录，直接关闭计算机"), Audit("command", "无人登录，直接关闭计算机"), "power-off",
          Row("系统拒绝关机：") + "Access denied. (5)", kWrite, Row("无人登录，直接关闭计算机"),
          Audit("command", "无人登录，直接关闭计算机"), "power-off", Row("系统拒绝关机：") + "Access denied. (5)"},
         AgentEngine::CancelRow::None,
         false,
         {5, "Access denied. (5)"}},
        {"power-off refused: the system's reason in a row",
         {{SettingKey::AutoShutDown, "1"}},
         {Receive()},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off",
          Row("系统拒绝关机：") + "Access denied. (5)"},
         AgentEngine::CancelRow::None,
         true,
         {5, "Access denied. (5)"}},
        {"confirmed: the outcome with the command's sender, then the power-off aside",
         {},
         {Receive(), Answer(PromptOutcome::Confirmed)},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Audit("prompt-confirmed"), "aside", "power-off"}},
        {"ran out",
         {},
         {Receive(), Answer(PromptOutcome::RanOut)},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Audit("prompt-ran-out"), "aside", "power-off"}},
        {"nobody answered: a row says so and the computer powers off",
         {},
         {Receive(), Wait(60), Receive(-1), Answer(PromptOutcome::NoAnswer)},
         {kWrite, kCountdownRow, kAccepted, "ask 1", kWrite, Row("已在倒计时，忽略重复的关机命令！"),
          Audit("copy-ignored", "已在倒计时，忽略重复的关机命令！"), Row("托盘程序无应答，直接关闭计算机"),
          Audit("prompt-ran-out", "托盘程序无应答，直接关闭计算机"), "aside", "power-off"}},
        {"cancel, a copy 3 s later is ignored, a press 6 s later prompts again",
         {},
         {Receive(), Answer(PromptOutcome::Cancelled), Wait(3), Receive(-1), Wait(3), Receive()},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Audit("prompt-cancelled"), kWrite,
          Row("刚刚取消了关机，忽略重复的关机命令！"), Audit("copy-ignored", "刚刚取消了关机，忽略重复的关机命令！"),
          kWrite, kCountdownRow, kAccepted, "ask 2"}},
        {"the service's cancel has a row of its own",
         {},
         {Receive(), Answer(PromptOutcome::Cancelled)},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Row("用户取消了关机，计算机不关闭！"), Audit("prompt-cancelled")},
         AgentEngine::CancelRow::Written},
        {"copies while the prompt is open open nothing, even a minute on",
         {},
         {Receive(), Receive(-1), Wait(60), Receive(-1)},
         {kWrite, kCountdownRow, kAccepted, "ask 1", kWrite, Row("已在倒计时，忽略重复的关机命令！"),
          Audit("copy-ignored", "已在倒计时，忽略重复的关机命令！"), kWrite, Row("已在倒计时，忽略重复的关机命令！"),
          Audit("copy-ignored", "已在倒计时，忽略重复的关机命令！")}},
        {"answers to another prompt, or twice, are ignored",
         {},
         {Receive(),
          {Step::AnswerOther, PromptOutcome::Confirmed},
          Answer(PromptOutcome::Cancelled),
          Answer(PromptOutcome::Confirmed, false)},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Audit("prompt-cancelled")}},
        {"a prompt that cannot open says why and the next press prompts again",
         {},
         {Receive(), {Step::Fail}, Receive()},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Row("无法打开关机倒计时窗口：") + "no desktop", kWrite,
          kCountdownRow, kAccepted, "ask 2"}},
        {"an answer that comes before Ask returns",
         {},
         {Receive(), Receive()},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Audit("prompt-confirmed"), "aside", "power-off", kWrite,
          kCountdownRow, kAccepted, "ask 2", Audit("prompt-confirmed"), "aside", "power-off"},
         AgentEngine::CancelRow::None,
         true,
         {},
         PromptOutcome::Confirmed},
        {"sender inside the allowed range: obeyed",
         {{SettingKey::AllowedSenders, "192.168.1.9, 10.0.0.0/29"}},
         {Receive()},
         {kWrite, kCountdownRow, kAccepted, "ask 1"}},
        {"sender outside the list: refused for who sent it, CentralIP untouched",
         {{SettingKey::AllowedSenders, "10.0.0.8,10.0.0.0/30"}},
         {Receive(-1)},
         {Row("发送者 10.0.0.7 不在允许的中控设备地址中！"),
          "refused 5 | " + Gbk("发送者 10.0.0.7 不在允许的中控设备地址中！")}},
        // Junk is refused before any setting is read, so a flood never reads
        // Config.ini once per datagram.
        {"a stranger's bad frame is refused for its checksum",
         {{SettingKey::AllowedSenders, "10.9.0.0/16"}},
         {Receive(-1, Frame("12345", true))},
         {Row("数据校验和出错！"), "refused 1 | " + Gbk("数据校验和出错！")}},
        {"a list that does not read obeys nobody and says why",
         {{SettingKey::AllowedSenders, "10.0.0.7 10.0.0.300"}},
         {Receive(-1)},
         {Row("设置 AllowedSenders 无效（“10.0.0.300”不是 IPv4 地址或地址范围），拒绝所有发送者的命令！"),
          "refused 6 | " +
              Gbk("设置 AllowedSenders 无效（“10.0.0.300”不是 IPv4 地址或地址范围），拒绝所有发送者的命令！")}},
        {"the list is read afresh: a later frame from the same sender is obeyed once it is listed",
         {{SettingKey::AllowedSenders, "10.0.0.8"}},
         {Receive(-1), {Step::Allow}, Receive()},
         {Row("发送者 10.0.0.7 不在允许的中控设备地址中！"),
          "refused 5 | " + Gbk("发送者 10.0.0.7 不在允许的中控设备地址中！"), kWrite, kCountdownRow, kAccepted,
          "ask 1"}},
        {"a power-off taken but still on at its deadline is told, once",
         {{SettingKey::AutoShutDown, "1"}},
         {Receive(), {Step::StillOn}, {Step::StillOn}},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off", kNotDoneRow,
          "audit power-off-not-done | " + Gbk(kNotDone)}},
        {"a shutdown under way, only slow (sessions logging off): not told",
         {{SettingKey::AutoShutDown, "1"}},
         {Receive(), {Step::UnderWay}, {Step::StillOn}},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off"}},
        {"one that was called off again is told",
         {{SettingKey::AutoShutDown, "1"}},
         {Receive(), {Step::UnderWay}, {Step::CalledOff}, {Step::StillOn}},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off", kNotDoneRow,
          "audit power-off-not-done | " + Gbk(kNotDone)}},
        {"after a prompt too",
         {},
         {Receive(), Answer(PromptOutcome::Confirmed), {Step::StillOn}},
         {kWrite, kCountdownRow, kAccepted, "ask 1", Audit("prompt-confirmed"), "aside", "power-off", kNotDoneRow,
          "audit power-off-not-done | " + Gbk(kNotDone)}},
        {"a refused power-off is not watched: its row says it all",
         {{SettingKey::AutoShutDown, "1"}},
         {Receive(), {Step::StillOn}},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off",
          Row("系统拒绝关机：") + "Access denied. (5)"},
         AgentEngine::CancelRow::None,
         true,
         {5, "Access denied. (5)"}},
        {"the service's countdown carried out after it went: confirmed",
         {},
         {{Step::Orphan, PromptOutcome::Confirmed}},
         {Row("服务已断开，托盘程序接管关机倒计时"),
          "audit prompt-confirmed | " + Gbk("服务已断开，托盘程序接管关机倒计时"), "aside", "power-off"}},
        {"the service's countdown carried out after it went: ran out",
         {},
         {{Step::Orphan, PromptOutcome::RanOut}},
         {Row("服务已断开，托盘程序接管关机倒计时"),
          "audit prompt-ran-out | " + Gbk("服务已断开，托盘程序接管关机倒计时"), "aside", "power-off"}},
        {"the service's countdown carried out after it went: cancelled",
         {},
         {{Step::Orphan, PromptOutcome::Cancelled}, Receive()},
         {Row("服务已断开，托盘程序接管关机倒计时"), Row("用户取消了关机，计算机不关闭！"),
          "audit prompt-cancelled | " + Gbk("服务已断开，托盘程序接管关机倒计时"), kWrite, kCountdownRow, kAccepted,
          "ask 1"}},
    };
    for (const Case& c : cases)
        Play(c);
}

// A host that must ask another process whether anyone is there, and a system
// that answers a power-off late, as tolvaned's logind may: the engine holds
// the command meanwhile and records what was finally answered.
TEST(AgentEngine, AnswersThatComeLater)
{
    const std::string nobody = "无人登录，直接关闭计算机";
    const std::string unanswered = "系统在 60 秒内没有回答关机请求，计算机仍未关闭";
    const Case cases[] = {
        {"a copy while the host finds out is a copy; the countdown follows its answer",
         {},
         {{Step::Defer}, Receive(), Receive(-1), {Step::HostAnswers}},
         {kWrite, kWrite, Row("已在倒计时，忽略重复的关机命令！"),
          Audit("copy-ignored", "已在倒计时，忽略重复的关机命令！"), kCountdownRow, kAccepted, "ask 1"}},
        {"nobody there, said later: power off then",
         {},
         {{Step::Defer}, {Step::NobodyToAsk}, Receive(), {Step::HostAnswers}, {Step::SystemAnswers}},
         {kWrite, Row(nobody.c_str()), Audit("command", nobody.c_str()), "power-off"}},
        {"a power-off taken late is taken: no refusal, and the deadline is watched",
         {{SettingKey::AutoShutDown, "1"}},
         {{Step::Defer}, Receive(), Wait(30), {Step::StillOn}, {Step::SystemAnswers}, {Step::StillOn}},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off", kNotDoneRow,
          std::string("audit power-off-not-done | ") + Gbk(kNotDone)}},
        {"a refusal that comes late is a refusal",
         {{SettingKey::AutoShutDown, "1"}},
         {{Step::Defer}, Receive(), {Step::SystemAnswers}, {Step::StillOn}},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off",
          Row("系统拒绝关机：") + "Access denied. (5)"},
         AgentEngine::CancelRow::None,
         true,
         {5, "Access denied. (5)"}},
        {"no answer at all within the deadline: still on, said once, not as a refusal",
         {{SettingKey::AutoShutDown, "1"}},
         {{Step::Defer}, Receive(), {Step::SystemAnswers}, {Step::StillOn}},
         {kWrite, Row("立即关闭计算机！"), Audit("command", "立即关闭计算机！"), "power-off", Row(unanswered.c_str()),
          "audit power-off-not-done | " + Gbk(unanswered.c_str())},
         AgentEngine::CancelRow::None,
         true,
         {0, {}, true}},
    };
    for (const Case& c : cases)
        Play(c);
}

// What the room survey reports as the last command: the engine's own record.
TEST(AgentEngine, LastCommandForTheSurvey)
{
    struct LastCase {
        const char* name;
        std::map<SettingKey, std::string> settings;
        std::vector<Step> steps;
        SurveyOutcome outcome;
        int secondsAgo; // when the command that counts arrived, before the end
        PowerOffResult powerOff = {};
    };
    const LastCase cases[] = {
        {"none yet", {}, {}, SurveyOutcome::None, -1},
        {"noise is no command",
         {},
         {Receive(-1, Frame("12345", true)), Receive(-1, {1, 2, 3})},
         SurveyOutcome::None,
         -1},
        {"another unit's frame is refused", {}, {Receive(-1, Frame("54321")), Wait(5)}, SurveyOutcome::Refused, 5},
        {"at once", {{SettingKey::AutoShutDown, "1"}}, {Receive()}, SurveyOutcome::PoweredOff, 0},
        {"counting down", {}, {Receive(), Wait(4)}, SurveyOutcome::CountingDown, 4},
        {"cancelled keeps the time it came",
         {},
         {Receive(), Wait(3), Answer(PromptOutcome::Cancelled), Wait(2)},
         SurveyOutcome::Cancelled,
         5},
        {"a copy changes nothing",
         {},
         {Receive(), Answer(PromptOutcome::Cancelled), Wait(3), Receive(-1)},
         SurveyOutcome::Cancelled,
         3},
        {"ran out", {}, {Receive(), Wait(10), Answer(PromptOutcome::RanOut)}, SurveyOutcome::RanOut, 10},
        {"a refused frame during the countdown does not hide it",
         {},
         {Receive(), Wait(2), Receive(-1, Frame("54321")), Wait(1)},
         SurveyOutcome::CountingDown,
         3},
        {"still on a minute after the power-off, and the time it came kept",
         {{SettingKey::AutoShutDown, "1"}},
         {Receive(), Wait(60), {Step::StillOn}},
         SurveyOutcome::NotPoweredOff,
         60},
        {"the system silent past the power-off's deadline: not powered off",
         {{SettingKey::AutoShutDown, "1"}},
         {{Step::Defer}, Receive(), Wait(60), {Step::SystemAnswers}},
         SurveyOutcome::NotPoweredOff,
         60,
         {0, {}, true}},
        {"decided when the host answers, with the time it came; a stranger meanwhile changes nothing",
         {},
         {{Step::Defer}, Receive(), Wait(2), Receive(-1, Frame("54321")), Wait(1), {Step::HostAnswers}},
         SurveyOutcome::CountingDown,
         3},
        {"a countdown that could not be shown is no longer counting down",
         {},
         {Receive(), Wait(1), {Step::Fail}},
         SurveyOutcome::PromptFailed,
         1},
    };
    for (const LastCase& c : cases) {
        SCOPED_TRACE(c.name);
        Room room;
        for (const auto& [key, value] : c.settings)
            room.settings[key] = value;
        room.powerOffResult = c.powerOff;
        AgentEngine engine(AgentPorts{room, room, room, room, room, room}, AgentEngine::CancelRow::None);
        for (const Step& s : c.steps) {
            if (s.kind == Step::Receive)
                EXPECT_EQ(engine.HandleFrame(kSender, s.frame.data(), s.frame.size()), s.result);
            else if (s.kind == Step::Answer)
                engine.PromptEnded(room.lastAsked, s.outcome);
            else if (s.kind == Step::Fail)
                engine.PromptFailed(room.lastAsked, "no desktop");
            else if (s.kind == Step::Wait)
                room.now += std::chrono::seconds(s.seconds);
            else if (s.kind == Step::StillOn)
                room.StillOn();
            else if (s.kind == Step::Defer)
                room.deferAnswers = true;
            else if (s.kind == Step::HostAnswers)
                room.HostAnswers();
            else if (s.kind == Step::SystemAnswers)
                room.SystemAnswers();
        }
        const AgentEngine::CommandRecord last = engine.LastCommand();
        EXPECT_EQ(last.outcome, c.outcome);
        if (c.secondsAgo >= 0) {
            EXPECT_EQ(room.now - last.at, std::chrono::seconds(c.secondsAgo));
        }
    }
}
