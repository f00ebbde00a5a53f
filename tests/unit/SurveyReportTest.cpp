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
    return answer;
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
