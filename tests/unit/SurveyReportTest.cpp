#include "SurveyReport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

std::uint32_t Address(const char* dotted)
{
    std::uint32_t address = 0;
    ::inet_pton(AF_INET, dotted, &address);
    return address;
}

const SurveyNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8};

SurveyAnswer AnswerFrom(const std::string& host, SurveyObey obey, bool bound = true)
{
    SurveyAnswer answer;
    answer.nonce = kNonce;
    answer.host = host;
    answer.platform = SurveyPlatform::Windows;
    answer.role = SurveyRole::Service;
    answer.listening = obey != SurveyObey::NotListening;
    answer.bound = bound;
    answer.obey = obey;
    answer.tray = SurveyTray::Present;
    answer.version = "1.0";
    answer.uptimeSeconds = 3725;
    answer.addresses = {Address("10.0.0.200")};
    answer.adapters = {{{0x52, 0x54, 0, 0, 0, 1}, SurveyWake::Ready, 0, "eth0"}};
    return answer;
}

SurveyAdapter AdapterOf(const char* name, SurveyWake wake, SurveyWakeReason reason, std::uint8_t last = 2)
{
    return {{0x52, 0x54, 0, 0, 0, last}, wake, static_cast<std::uint8_t>(reason), name};
}

bool Add(SurveyReport& report, const char* from, const SurveyAnswer& answer, std::uint16_t port = 8001)
{
    const std::vector<std::uint8_t> bytes = EncodeSurveyAnswer(answer);
    return report.Add(Address(from), port, bytes.data(), bytes.size());
}

} // namespace

TEST(SurveyReport, SummaryCountsEachReason)
{
    SurveyReport report(kNonce, "12345");
    EXPECT_EQ(report.Summary(), "0 answered");
    for (int i = 0; i < 21; ++i)
        Add(report, ("10.0.0." + std::to_string(i + 1)).c_str(), AnswerFrom("pc", SurveyObey::Yes));
    Add(report, "10.0.1.1", AnswerFrom("pc", SurveyObey::ConsentOff));
    Add(report, "10.0.1.2", AnswerFrom("pc", SurveyObey::OtherIdentity));
    EXPECT_EQ(report.Summary(), "23 answered: 21 would obey 12345, 1 consent off, 1 bound to another unit");
    Add(report, "10.0.1.3", AnswerFrom("pc", SurveyObey::OtherIdentity, false));
    Add(report, "10.0.1.4", AnswerFrom("pc", SurveyObey::NotListening));
    EXPECT_EQ(report.Summary(), "25 answered: 21 would obey 12345, 1 consent off, 1 bound to another unit, "
                                "1 not bound, 1 not listening");

    SurveyReport unasked(kNonce, "");
    Add(unasked, "10.0.0.1", AnswerFrom("pc", SurveyObey::NotAsked));
    Add(unasked, "10.0.0.2", AnswerFrom("pc", SurveyObey::NotAsked, false));
    EXPECT_EQ(unasked.Summary(), "2 answered: 1 bound to a unit, 1 not bound");
}

TEST(SurveyReport, KeepsOneAnswerPerAgentAndOnlyThisSurveys)
{
    SurveyReport report(kNonce, "");
    EXPECT_TRUE(Add(report, "10.0.0.9", AnswerFrom("a", SurveyObey::NotAsked)));
    EXPECT_FALSE(Add(report, "10.0.0.9", AnswerFrom("a", SurveyObey::NotAsked)));
    EXPECT_TRUE(Add(report, "10.0.0.9", AnswerFrom("b", SurveyObey::NotAsked), 8002)); // another agent's port
    SurveyAnswer stale = AnswerFrom("c", SurveyObey::NotAsked);
    stale.nonce[0] ^= 1;
    EXPECT_FALSE(Add(report, "10.0.0.10", stale));
    const std::vector<std::uint8_t> request = EncodeSurveyRequest({kNonce, ""});
    EXPECT_FALSE(report.Add(Address("10.0.0.11"), 8001, request.data(), request.size()));
    EXPECT_EQ(report.Answered(), 2u);
    EXPECT_EQ(report.Duplicates(), 1u);
    EXPECT_EQ(report.Foreign(), 2u);
    EXPECT_NE(report.Summary().find("1 repeated answers left out"), std::string::npos);
}

TEST(SurveyReport, TableIsSortedByAddressAsNumbers)
{
    SurveyReport report(kNonce, "12345");
    Add(report, "10.0.0.10", AnswerFrom("pc-10", SurveyObey::Yes));
    Add(report, "10.0.0.9", AnswerFrom("pc-9", SurveyObey::ConsentOff));
    Add(report, "9.255.0.1", AnswerFrom("pc-x", SurveyObey::OtherIdentity, false));
    const std::string table = report.Table();
    const std::size_t x = table.find("pc-x"), nine = table.find("pc-9 "), ten = table.find("pc-10");
    ASSERT_NE(ten, std::string::npos);
    EXPECT_LT(x, nine);
    EXPECT_LT(nine, ten);
    EXPECT_NE(table.find("no: consent off"), std::string::npos);
    EXPECT_NE(table.find("no: not bound"), std::string::npos);
    EXPECT_NE(table.find("windows service"), std::string::npos);
    EXPECT_NE(table.find("1h 2m"), std::string::npos);
    EXPECT_EQ(table.rfind("PC", 0), 0u);
}

TEST(SurveyReport, HostileTextsCannotBreakTheJsonOrTheTerminal)
{
    SurveyReport report(kNonce, "12345");
    SurveyAnswer answer = AnswerFrom("a\"b\\c\x1b[2J\x7f\xff\xc0\xaf\xe6\x95\x99", SurveyObey::Yes);
    answer.lastOutcome = SurveyOutcome::Cancelled;
    answer.lastTime = 1765800000;
    Add(report, "10.0.0.1", answer);
    const std::string json = report.Json();
    EXPECT_NE(json.find("\"host\": \"a\\\"b\\\\c?[2J????\xe6\x95\x99\""), std::string::npos) << json;
    EXPECT_EQ(json.find('\x1b'), std::string::npos);
    EXPECT_NE(json.find("\"last_command\": {\"time\": 1765800000, \"outcome\": \"cancelled\"}"), std::string::npos);
    EXPECT_NE(json.find("\"would_obey\": true, \"why_not\": null"), std::string::npos);
    EXPECT_NE(json.find("\"tray\": true"), std::string::npos);
    EXPECT_EQ(report.Table().find('\x1b'), std::string::npos);

    // Marks that turn the text around them: the host name shows as it is.
    SurveyReport bidi(kNonce, "12345");
    Add(bidi, "10.0.0.2",
        AnswerFrom("pc\xe2\x80\xae"
                   "1gpj.exe\xe2\x81\xa6"
                   "x\xe2\x80\x8f",
                   SurveyObey::Yes));
    EXPECT_NE(bidi.Json().find("\"host\": \"pc???1gpj.exe???x???\""), std::string::npos) << bidi.Json();
    EXPECT_EQ(bidi.Table().find("\xe2\x80\xae"), std::string::npos);
}

TEST(SurveyReport, APowerOffThatDidNotHappenIsSaidSo)
{
    SurveyReport report(kNonce, "12345");
    SurveyAnswer answer = AnswerFrom("pc", SurveyObey::Yes);
    answer.lastOutcome = SurveyOutcome::NotPoweredOff;
    answer.lastTime = 1765800000;
    Add(report, "10.0.0.1", answer);
    EXPECT_NE(report.Json().find("\"outcome\": \"not powered off\""), std::string::npos) << report.Json();
    EXPECT_NE(report.Table().find("not powered off"), std::string::npos) << report.Table();
}

// Per PC the worst of its adapters, named when it is not ready; an older
// agent's answer (version 1) is unknown, and counts as not ready.
TEST(SurveyReport, WakeColumnShowsTheWorstAdapter)
{
    struct Case {
        const char* name;
        std::vector<SurveyAdapter> adapters;
        std::uint8_t form;
        const char* cell; // in the table
        const char* json; // the PC's "wake"
    };
    const Case cases[] = {
        {"all ready", {AdapterOf("eth0", SurveyWake::Ready, SurveyWakeReason::None)}, 2, "ready", "ready"},
        {"one off",
         {AdapterOf("eth0", SurveyWake::Ready, SurveyWakeReason::None),
          AdapterOf("eth1", SurveyWake::Off, SurveyWakeReason::MagicOff)},
         2,
         "off eth1",
         "off"},
        {"off over unsupported",
         {AdapterOf("veth0", SurveyWake::Unsupported, SurveyWakeReason::NoWake),
          AdapterOf("eth1", SurveyWake::Off, SurveyWakeReason::TurnOnFailed)},
         2,
         "off eth1",
         "off"},
        {"unsupported",
         {AdapterOf("veth0", SurveyWake::Unsupported, SurveyWakeReason::NoWake)},
         2,
         "unsupported veth0",
         "unsupported"},
        {"not told",
         {AdapterOf("eth0", SurveyWake::Unknown, SurveyWakeReason::QueryFailed)},
         2,
         "unknown eth0",
         "unknown"},
        {"an older agent", {AdapterOf("eth0", SurveyWake::Ready, SurveyWakeReason::None)}, 1, "unknown", "unknown"},
    };
    for (const Case& c : cases) {
        SurveyReport report(kNonce, "");
        SurveyAnswer answer = AnswerFrom("pc", SurveyObey::NotAsked);
        answer.form = c.form;
        answer.addresses.assign(c.adapters.size(), Address("10.0.0.5"));
        answer.adapters = c.adapters;
        ASSERT_TRUE(Add(report, "10.0.0.5", answer)) << c.name;
        const std::string table = report.Table();
        const std::string header = table.substr(0, table.find('\n'));
        const std::string row = table.substr(table.find('\n') + 1);
        EXPECT_EQ(row.substr(header.find("wake"), std::string(c.cell).size() + 2), std::string(c.cell) + "  ")
            << c.name << "\n"
            << table;
        EXPECT_NE(report.Json().find(std::string("\"wake\": \"") + c.json + "\", \"adapters\""), std::string::npos)
            << c.name << report.Json();
        EXPECT_EQ(report.NotReadyToWake(), std::string(c.json) == "ready" ? 0u : 1u) << c.name;
    }
}

TEST(SurveyReport, SummaryAndJsonTellWhoWillNotWake)
{
    SurveyReport report(kNonce, "");
    Add(report, "10.0.0.1", AnswerFrom("ready", SurveyObey::NotAsked));
    SurveyAnswer off = AnswerFrom("off", SurveyObey::NotAsked);
    off.adapters = {AdapterOf("eth0", SurveyWake::Off, SurveyWakeReason::MagicOff, 0xAB)};
    off.wakeSetting = SurveyToggle::Off;
    Add(report, "10.0.0.2", off);
    SurveyAnswer old = AnswerFrom("old", SurveyObey::NotAsked);
    old.form = kSurveyForm1;
    Add(report, "10.0.0.3", old);
    EXPECT_EQ(report.Summary(), "3 answered: 3 bound to a unit; 2 not ready to wake (1 off, 1 unknown)");

    const std::string json = report.Json();
    EXPECT_NE(json.find("\"adapters\": [{\"address\": \"10.0.0.200\", \"name\": \"eth0\", \"mac\": "
                        "\"52:54:00:00:00:AB\", \"wake\": \"off\", \"reason\": \"magic packet off\"}], "
                        "\"fast_startup\": null, \"wake_on_lan\": false"),
              std::string::npos)
        << json;
    // The older agent's address is there, its adapter unknown.
    EXPECT_NE(json.find("\"form\": 1, \"wake\": \"unknown\", \"adapters\": [{\"address\": \"10.0.0.200\", "
                        "\"name\": \"\", \"mac\": null, \"wake\": \"unknown\", \"reason\": null}]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"not_ready_to_wake\": 2"), std::string::npos);

    // A code this reader does not know, from a newer agent, by its number.
    SurveyReport newer(kNonce, "");
    SurveyAnswer answer = AnswerFrom("pc", SurveyObey::NotAsked);
    answer.adapters[0].reason = 99;
    Add(newer, "10.0.0.4", answer);
    EXPECT_NE(newer.Json().find("\"reason\": \"reason 99\""), std::string::npos) << newer.Json();
}

// Should an agent's answers in both versions come, the newer one stays, and
// no repeat is counted.
TEST(SurveyReport, TheNewerVersionOfOneAgentsAnswerStays)
{
    SurveyReport report(kNonce, "");
    SurveyAnswer old = AnswerFrom("pc", SurveyObey::NotAsked);
    old.form = kSurveyForm1;
    EXPECT_TRUE(Add(report, "10.0.0.1", old));
    EXPECT_TRUE(Add(report, "10.0.0.1", AnswerFrom("pc", SurveyObey::NotAsked)));
    EXPECT_FALSE(Add(report, "10.0.0.1", old));
    EXPECT_EQ(report.Answered(), 1u);
    EXPECT_EQ(report.Duplicates(), 1u);
    EXPECT_EQ(report.Sorted()[0].answer.form, kSurveyForm2);
    EXPECT_EQ(report.NotReadyToWake(), 0u);
}

TEST(SurveyReport, OneAddressGetsABoundedShareOfTheReport)
{
    SurveyReport report(kNonce, "12345");
    for (int port = 1000; port < 1500; ++port)
        Add(report, "10.0.0.66", AnswerFrom("fake-" + std::to_string(port), SurveyObey::Yes),
            static_cast<std::uint16_t>(port));
    Add(report, "10.0.0.1", AnswerFrom("pc-01", SurveyObey::Yes));
    EXPECT_EQ(report.Answered(), kSurveyMaxAnswersPerAddress + 1);
    EXPECT_NE(report.Summary().find("; 496 answers left out from addresses that sent more than 4"), std::string::npos)
        << report.Summary();
    EXPECT_NE(report.Json().find("\"crowded\": 496"), std::string::npos);
}

// What shows as nothing, or as a plain space, is written out: two names that
// look the same on the screen are never two different texts.
TEST(SurveyReport, InvisibleCharactersAreShownEscaped)
{
    struct Case {
        const char* host;
        const char* shown;
    };
    const Case cases[] = {
        {"pc-01\xE2\x80\x8B", "pc-01<U+200B>"}, // zero-width space
        {"pc-01\xCD\x8F", "pc-01<U+034F>"},     // combining grapheme joiner
        {"pc-\xC2\xAD"
         "01",
         "pc-<U+00AD>01"},                           // soft hyphen
        {"pc-01\xE2\x80\xA8", "pc-01<U+2028>"},      // line separator
        {"\xEF\xBB\xBFpc-01", "<U+FEFF>pc-01"},      // byte-order mark
        {"pc-01\xF3\xA0\x80\x81", "pc-01<U+E0001>"}, // a tag character
        {"pc-01\xE3\x85\xA4", "pc-01<U+3164>"},      // Hangul filler
        {"pc\xC2\xA0"
         "01",
         "pc<U+00A0>01"},                                               // no-break space
        {"pc-01\xE2\x81\xA0", "pc-01<U+2060>"},                         // word joiner
        {"pc-01\xEF\xB8\x8F", "pc-01<U+FE0F>"},                         // variation selector
        {"\xE6\x95\x99\xE5\xAE\xA4-01", "\xE6\x95\x99\xE5\xAE\xA4-01"}, // Chinese stays as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanText(c.host), c.shown);
        SurveyReport report(kNonce, "12345");
        Add(report, "10.0.0.1", AnswerFrom(c.host, SurveyObey::Yes));
        EXPECT_NE(report.Table().find(std::string("\n") + c.shown + " "), std::string::npos) << report.Table();
    }
}
