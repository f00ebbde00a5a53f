#include "FrameBuilder.h"
#include "SurveyResponder.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace tolvane;
using testing_support::Gbk;
using Action = SurveyReply::Action;
using namespace std::chrono_literals;

namespace {

struct MapSettings : SettingsStore {
    std::map<SettingKey, std::string> values;
    std::string Read(SettingKey key) override
    {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    void Write(SettingKey key, const std::string& value) override { values[key] = value; }
};

struct FakeClock : SteadyClock {
    std::chrono::steady_clock::time_point now{};
    std::chrono::steady_clock::time_point Now() override { return now; }
};

std::uint32_t Address(const char* dotted)
{
    std::uint32_t address = 0;
    ::inet_pton(AF_INET, dotted, &address);
    return address;
}

SurveyNonce NonceOf(std::uint8_t value)
{
    SurveyNonce nonce{};
    nonce.fill(value);
    return nonce;
}

// One agent with the settings of a room PC bound to 8675309123, consent on.
struct Agent {
    MapSettings settings;
    FakeClock clock;
    SurveyFacts facts;
    std::vector<std::uint32_t> refused; // senders the allow-list turned away
    bool allowAll = true;
    SurveyResponder responder{{settings, clock, [this] { return facts; }, [] { return 321ms; },
                               [this](std::uint32_t sender) {
                                   if (!allowAll)
                                       refused.push_back(sender);
                                   return allowAll;
                               }}};

    Agent()
    {
        settings.values[SettingKey::CentralID] = "8675309123";
        settings.values[SettingKey::Enable] = "1";
        facts.listening = true;
        facts.host = "pc-01";
    }

    SurveyReply Ask(const char* from, std::uint8_t nonce, const std::string& identity = "")
    {
        const std::vector<std::uint8_t> request = EncodeSurveyRequest({NonceOf(nonce), identity});
        return responder.Handle(Address(from), request.data(), request.size());
    }
};

SurveyAnswer Decoded(const SurveyReply& reply)
{
    SurveyAnswer answer;
    EXPECT_TRUE(DecodeSurveyAnswer(reply.bytes.data(), reply.bytes.size(), answer));
    return answer;
}

} // namespace

TEST(SurveyResponder, AnswersARequestWithItsNonceAndARow)
{
    Agent agent;
    agent.facts.platform = SurveyPlatform::Linux;
    agent.facts.role = SurveyRole::Service;
    agent.facts.tray = SurveyTray::Present;
    agent.facts.addresses = {Address("10.0.0.7")};
    agent.facts.uptimeSeconds = 3600;
    agent.facts.lastOutcome = SurveyOutcome::Cancelled;
    agent.facts.lastTime = 1765800000;
    const SurveyReply reply = agent.Ask("10.77.0.1", 5);
    ASSERT_EQ(reply.action, Action::Answer);
    EXPECT_EQ(reply.logText, Gbk("收到 10.77.0.1 的查询"));
    EXPECT_EQ(reply.delay, 321ms);
    EXPECT_EQ(reply.bytes.size(), SurveyFormSize(kSurveyFormLatest));
    const SurveyAnswer answer = Decoded(reply);
    EXPECT_EQ(answer.nonce, NonceOf(5));
    EXPECT_EQ(answer.platform, SurveyPlatform::Linux);
    EXPECT_EQ(answer.role, SurveyRole::Service);
    EXPECT_EQ(answer.tray, SurveyTray::Present);
    EXPECT_EQ(answer.addresses, agent.facts.addresses);
    EXPECT_EQ(answer.uptimeSeconds, 3600u);
    EXPECT_EQ(answer.lastOutcome, SurveyOutcome::Cancelled);
    EXPECT_EQ(answer.lastTime, 1765800000);
    EXPECT_EQ(answer.host, "pc-01");
}

// The answer takes the request's version, so it is never larger than the
// request; a sender's copies in both versions share a nonce and draw one answer.
TEST(SurveyResponder, AnswersInTheRequestsVersionOncePerNonce)
{
    struct Case {
        std::uint8_t form;
        SurveyWake wake; // what the answer says of the adapter
    };
    for (const Case& c : {Case{kSurveyForm1, SurveyWake::Unknown}, Case{kSurveyForm2, SurveyWake::Off}}) {
        Agent agent;
        agent.facts.addresses = {Address("10.0.0.7")};
        agent.facts.adapters = {{{2, 0, 0, 0, 0, 7}, SurveyWake::Off, 3, "eth0"}};
        agent.facts.wakeSetting = SurveyToggle::Off;
        const std::vector<std::uint8_t> request = EncodeSurveyRequest({NonceOf(3), "", c.form});
        const SurveyReply reply = agent.responder.Handle(Address("10.77.0.1"), request.data(), request.size());
        ASSERT_EQ(reply.action, Action::Answer);
        EXPECT_EQ(reply.bytes.size(), request.size());
        const SurveyAnswer answer = Decoded(reply);
        EXPECT_EQ(answer.form, c.form);
        ASSERT_EQ(answer.adapters.size(), 1u);
        EXPECT_EQ(answer.adapters[0].wake, c.wake);
        EXPECT_EQ(answer.wakeSetting, c.form == kSurveyForm2 ? SurveyToggle::Off : SurveyToggle::Unknown);
    }

    Agent agent;
    agent.clock.now += 10s;
    const auto forms = EncodeSurveyRequests({NonceOf(4), ""});
    const SurveyReply first = agent.responder.Handle(Address("10.77.0.1"), forms[0].data(), forms[0].size());
    agent.clock.now += 2s; // past the pause per sender: only the nonce drops it
    const SurveyReply second = agent.responder.Handle(Address("10.77.0.1"), forms[1].data(), forms[1].size());
    EXPECT_EQ(first.action, Action::Answer);
    EXPECT_EQ(Decoded(first).form, kSurveyForm2);
    EXPECT_EQ(second.action, Action::Dropped);
}

TEST(SurveyResponder, WouldObeyIsTheFrameChecksVerdict)
{
    struct Case {
        const char* name;
        std::string centralId, enable, autoShutDown;
        bool listening;
        std::string asked;
        SurveyObey obey;
        bool bound, atOnce;
    };
    const Case cases[] = {
        {"no identity asked", "8675309123", "1", "0", true, "", SurveyObey::NotAsked, true, false},
        {"its identity", "8675309123", "1", "0", true, "8675309123", SurveyObey::Yes, true, false},
        {"at once", "12345", "1", "1", true, "12345", SurveyObey::Yes, true, true},
        {"another identity", "8675309123", "1", "0", true, "12345", SurveyObey::OtherIdentity, true, false},
        {"a prefix of it", "8675309123", "1", "0", true, "867530912", SurveyObey::OtherIdentity, true, false},
        {"unbound", "", "1", "0", true, "12345", SurveyObey::OtherIdentity, false, false},
        {"consent off", "12345", "0", "0", true, "12345", SurveyObey::ConsentOff, true, false},
        {"consent 2 is off", "12345", "2", "0", true, "12345", SurveyObey::ConsentOff, true, false},
        {"identity before consent", "12345", "0", "0", true, "54321", SurveyObey::OtherIdentity, true, false},
        {"not listening", "12345", "1", "0", false, "12345", SurveyObey::NotListening, true, false},
    };
    std::uint8_t nonce = 0;
    for (const Case& c : cases) {
        Agent agent;
        agent.settings.values[SettingKey::CentralID] = c.centralId;
        agent.settings.values[SettingKey::Enable] = c.enable;
        agent.settings.values[SettingKey::AutoShutDown] = c.autoShutDown;
        agent.facts.listening = c.listening;
        const SurveyReply reply = agent.Ask("10.77.0.1", ++nonce, c.asked);
        ASSERT_EQ(reply.action, Action::Answer) << c.name;
        const SurveyAnswer answer = Decoded(reply);
        EXPECT_EQ(answer.obey, c.obey) << c.name;
        EXPECT_EQ(answer.bound, c.bound) << c.name;
        EXPECT_EQ(answer.atOnce, c.atOnce) << c.name;
        // The bound identity itself never leaves the agent.
        if (!c.centralId.empty() && c.asked != c.centralId) {
            const std::string bytes(reply.bytes.begin(), reply.bytes.end());
            EXPECT_EQ(bytes.find(c.centralId), std::string::npos) << c.name;
            EXPECT_EQ(bytes.find(c.centralId.substr(0, 4)), std::string::npos) << c.name;
        }
    }
}

TEST(SurveyResponder, OncePerNonceAndOnceASecondPerSender)
{
    Agent agent;
    EXPECT_EQ(agent.Ask("10.77.0.1", 1).action, Action::Answer);
    // The other two copies of the same request, and a copy relayed by another address.
    EXPECT_EQ(agent.Ask("10.77.0.1", 1).action, Action::Dropped);
    EXPECT_EQ(agent.Ask("10.77.0.1", 1).action, Action::Dropped);
    EXPECT_EQ(agent.Ask("10.77.0.2", 1).action, Action::Dropped);
    EXPECT_TRUE(agent.Ask("10.77.0.1", 1).logText.empty());

    // New requests from the same sender within the second.
    agent.clock.now += 999ms;
    EXPECT_EQ(agent.Ask("10.77.0.1", 2).action, Action::Dropped);
    EXPECT_EQ(agent.Ask("10.77.0.3", 3).action, Action::Answer);
    agent.clock.now += 1ms;
    EXPECT_EQ(agent.Ask("10.77.0.1", 4).action, Action::Answer);
    // A nonce seen long ago is still a copy while it is among the last ones kept.
    agent.clock.now += 1h;
    EXPECT_EQ(agent.Ask("10.77.0.1", 1).action, Action::Dropped);

    // A request dropped over the rate was not seen: its next copy is answered.
    agent.clock.now += 1h;
    EXPECT_EQ(agent.Ask("10.77.0.1", 5).action, Action::Answer);
    EXPECT_EQ(agent.Ask("10.77.0.1", 6).action, Action::Dropped);
    agent.clock.now += 1s;
    EXPECT_EQ(agent.Ask("10.77.0.1", 6).action, Action::Answer);
}

TEST(SurveyResponder, AFloodGetsAtMostOneAnswerASecond)
{
    Agent agent;
    int answered = 0;
    // 10 seconds of 200 requests a second from one address, each with its own nonce.
    for (int i = 0; i < 2000; ++i) {
        const std::vector<std::uint8_t> request =
            EncodeSurveyRequest({{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)}, ""});
        const SurveyReply reply = agent.responder.Handle(Address("10.77.0.9"), request.data(), request.size());
        answered += reply.action == Action::Answer;
        EXPECT_TRUE(reply.action == Action::Answer || reply.logText.empty());
        agent.clock.now += 5ms;
    }
    EXPECT_EQ(answered, 10);
}

TEST(SurveyResponder, OverallRateHoldsAcrossSenders)
{
    Agent agent;
    int answered = 0;
    for (int i = 0; i < 50; ++i) {
        const std::string from = "10.1.0." + std::to_string(i + 1);
        answered += agent.Ask(from.c_str(), static_cast<std::uint8_t>(i)).action == Action::Answer;
    }
    EXPECT_EQ(answered, static_cast<int>(kSurveyAnswersPerSecond));
    agent.clock.now += 1s;
    EXPECT_EQ(agent.Ask("10.1.0.200", 200).action, Action::Answer);
}

TEST(SurveyResponder, AnswerSettingAndAllowListSilenceIt)
{
    struct Case {
        const char* value; // nullptr: no such key
        bool answers;
    };
    const Case cases[] = {{nullptr, true}, {"", true},    {"1", true},  {"2", true},
                          {"0", false},    {"00", false}, {" 0", false}};
    std::uint8_t nonce = 0;
    for (const Case& c : cases) {
        Agent agent;
        if (c.value != nullptr)
            agent.settings.values[SettingKey::SurveyAnswer] = c.value;
        const SurveyReply reply = agent.Ask("10.77.0.1", ++nonce);
        EXPECT_EQ(reply.action, c.answers ? Action::Answer : Action::Silent) << (c.value ? c.value : "missing");
        EXPECT_EQ(reply.logText, Gbk("收到 10.77.0.1 的查询"));
        EXPECT_EQ(reply.bytes.empty(), !c.answers);
    }

    Agent agent;
    agent.allowAll = false;
    const SurveyReply reply = agent.Ask("10.77.0.5", 1);
    EXPECT_EQ(reply.action, Action::Silent);
    EXPECT_TRUE(reply.bytes.empty());
    EXPECT_EQ(agent.refused, std::vector<std::uint32_t>{Address("10.77.0.5")});
}

// Without a port of its own the responder asks the settings' AllowedSenders,
// as the frame checks do: only listed senders get answers, none when the list
// does not read.
TEST(SurveyResponder, TheSettingsAllowListDecidesWhoIsAnswered)
{
    struct Case {
        const char* list;
        const char* from;
        bool answers;
    };
    const Case cases[] = {
        {"", "10.77.0.9", true},
        {"10.77.0.0/30, 192.168.1.1", "10.77.0.1", true},
        {"10.77.0.0/30, 192.168.1.1", "10.77.0.9", false},
        {"10.77.0.1/24", "10.77.0.1", false},
    };
    std::uint8_t nonce = 0;
    for (const Case& c : cases) {
        MapSettings settings;
        FakeClock clock;
        settings.values[SettingKey::AllowedSenders] = c.list;
        SurveyResponder responder{{settings, clock, [] { return SurveyFacts{}; }, [] { return 0ms; }, {}}};
        const std::vector<std::uint8_t> request = EncodeSurveyRequest({NonceOf(++nonce), ""});
        const SurveyReply reply = responder.Handle(Address(c.from), request.data(), request.size());
        EXPECT_EQ(reply.action, c.answers ? Action::Answer : Action::Silent) << c.list << " / " << c.from;
        EXPECT_EQ(reply.bytes.empty(), !c.answers) << c.list << " / " << c.from;
    }
}

TEST(SurveyResponder, OtherDatagramsGoOnToTheFrameChecks)
{
    Agent agent;
    const std::vector<std::vector<std::uint8_t>> others = {
        testing_support::Frame("8675309123"),
        EncodeSurveyAnswer({}),
        {},
        std::vector<std::uint8_t>(kSurveyForm1Size, 0),
        std::vector<std::uint8_t>(kSurveyForm2Size, 0),
    };
    for (const auto& datagram : others) {
        const SurveyReply reply = agent.responder.Handle(Address("10.77.0.1"), datagram.data(), datagram.size());
        EXPECT_EQ(reply.action, Action::NotSurvey);
        EXPECT_TRUE(reply.logText.empty());
    }
}

TEST(SurveyResponder, RandomDelayStaysWithinHalfASecond)
{
    std::set<long long> seen;
    for (int i = 0; i < 500; ++i) {
        const auto delay = SurveyResponder::RandomDelay();
        EXPECT_GE(delay.count(), 0);
        EXPECT_LE(delay, kSurveyMaxDelay);
        seen.insert(delay.count());
    }
    EXPECT_GT(seen.size(), 100u); // spread out, so a room's answers do not arrive at once
}
