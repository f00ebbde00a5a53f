// The installer's switches and properties: what reaches Config.ini, and what
// is refused before anything is written.
#include "CommandSwitch.h"
#include "InstallerProperties.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

using Words = std::vector<std::string>;

// Config.ini as section/key -> value, for the planner's view of the file.
using Ini = std::map<std::string, std::string>;

std::vector<std::string> Plan(const Words& words, const Ini& file)
{
    const ParsedProperties parsed = ParseInstallerProperties(words);
    EXPECT_EQ(parsed.problem, PropertyProblem::Ok) << parsed.word;
    std::vector<std::string> lines;
    auto current = [&file](const char* section, const char* key) {
        const auto found = file.find(std::string(section) + "/" + key);
        return found == file.end() ? std::string() : found->second;
    };
    for (const auto& write : PlanConfigWrites(parsed.given, current))
        lines.push_back(std::string(write.section) + "/" + write.key + "=" + write.value);
    return lines;
}

} // namespace

TEST(InstallerSwitches, SwitchAndWords)
{
    struct Case {
        const char* arguments;
        CommandSwitch request;
        Words words;
    };
    const Case cases[] = {
        {"/configure CENTRALID=12345 PORT=8002", CommandSwitch::Configure, {"CENTRALID=12345", "PORT=8002"}},
        {"  -CONFIGURE   ENABLE=1\t", CommandSwitch::Configure, {"ENABLE=1"}},
        {"/configure", CommandSwitch::Configure, {}},
        // What msiexec passes for a property nobody set.
        {"/configure CENTRALID= PORT=", CommandSwitch::Configure, {"CENTRALID=", "PORT="}},
        {"/configure \"CENTRALID=1 2\" x", CommandSwitch::Configure, {"CENTRALID=1 2", "x"}},
        {"/configure \"\"", CommandSwitch::Configure, {""}},
        {"/firewall-add", CommandSwitch::FirewallAdd, {}},
        {"/firewall-add 8002", CommandSwitch::FirewallAdd, {"8002"}},
        {"/firewall-remove", CommandSwitch::FirewallRemove, {}},
        {"/firewall-remove now", CommandSwitch::Unknown, {"now"}},
        {"/autostart-remove", CommandSwitch::AutoStartRemove, {}},
        {"/configurex", CommandSwitch::Unknown, {}},
        {"/install-firewall", CommandSwitch::Unknown, {}},
    };
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.request, c.request) << c.arguments;
        EXPECT_EQ(line.arguments, c.words) << c.arguments;
    }
}

TEST(InstallerProperties, EveryWordIsCheckedBeforeAnythingIsAccepted)
{
    struct Case {
        Words words;
        PropertyProblem problem;
        const char* word; // the one named in the message
    };
    const Case cases[] = {
        {{"CENTRALID=12345", "PORT=8002", "ENABLE=1", "AUTOSHUTDOWN=0", "AUTOSTART=1", "HYBRIDSHUTDOWN=1"},
         PropertyProblem::Ok,
         ""},
        {{"centralid=0000000001", "Port=65535"}, PropertyProblem::Ok, ""},
        {{"CENTRALID=", "PORT=", "ENABLE=", "AUTOSHUTDOWN=", "AUTOSTART="}, PropertyProblem::Ok, ""},
        {{}, PropertyProblem::Ok, ""},
        {{"CENTRALID=12345678901"}, PropertyProblem::BadCentralId, "CENTRALID=12345678901"},
        {{"CENTRALID=12a45"}, PropertyProblem::BadCentralId, "CENTRALID=12a45"},
        {{"CENTRALID=-1"}, PropertyProblem::BadCentralId, "CENTRALID=-1"},
        {{"CENTRALID=１２３"}, PropertyProblem::BadCentralId, "CENTRALID=１２３"}, // full-width digits
        {{"CENTRALID= 12"}, PropertyProblem::BadCentralId, "CENTRALID= 12"},
        {{"PORT=0"}, PropertyProblem::BadPort, "PORT=0"},
        {{"PORT=65536"}, PropertyProblem::BadPort, "PORT=65536"},
        {{"PORT=99999999999999999999"}, PropertyProblem::BadPort, "PORT=99999999999999999999"},
        {{"PORT=+80"}, PropertyProblem::BadPort, "PORT=+80"},
        {{"PORT=0x1F41"}, PropertyProblem::BadPort, "PORT=0x1F41"},
        {{"PORT=8001 "}, PropertyProblem::BadPort, "PORT=8001 "},
        {{"ENABLE=2"}, PropertyProblem::BadSwitch, "ENABLE=2"},
        {{"AUTOSHUTDOWN=yes"}, PropertyProblem::BadSwitch, "AUTOSHUTDOWN=yes"},
        {{"AUTOSTART=01"}, PropertyProblem::BadSwitch, "AUTOSTART=01"},
        {{"HybridShutdown=1", "HYBRIDSHUTDOWN="}, PropertyProblem::GivenTwice, "HYBRIDSHUTDOWN="},
        {{"HYBRIDSHUTDOWN=2"}, PropertyProblem::BadSwitch, "HYBRIDSHUTDOWN=2"},
        {{"SERVICE=1"}, PropertyProblem::UnknownName, "SERVICE=1"},
        {{"CENTRALID"}, PropertyProblem::NotNameValue, "CENTRALID"},
        {{"=12345"}, PropertyProblem::NotNameValue, "=12345"},
        // A value with blanks that msiexec split into words: the rest is refused.
        {{"CENTRALID=123", "/firewall-remove"}, PropertyProblem::NotNameValue, "/firewall-remove"},
        {{"CENTRALID=123", "PORT=9", "PORT=8001"}, PropertyProblem::GivenTwice, "PORT=8001"},
        {{"PORT=", "PORT=8001"}, PropertyProblem::GivenTwice, "PORT=8001"},
        // A good word before a bad one is not kept.
        {{"CENTRALID=12345", "PORT=70000"}, PropertyProblem::BadPort, "PORT=70000"},
        {{"allowedsenders=10.0.0.1, 10.1.0.0/16", "ALLOWEDSENDERS="}, PropertyProblem::GivenTwice, "ALLOWEDSENDERS="},
        {{"ALLOWEDSENDERS=10.0.0.1 10.0.0.0/33"},
         PropertyProblem::BadSenderList,
         "ALLOWEDSENDERS=10.0.0.1 10.0.0.0/33"},
        {{"ALLOWEDSENDERS=10.0.0.9/24"}, PropertyProblem::BadSenderList, "ALLOWEDSENDERS=10.0.0.9/24"},
        {{"ALLOWEDSENDERS=,"}, PropertyProblem::BadSenderList, "ALLOWEDSENDERS=,"},
    };
    for (const auto& c : cases) {
        const ParsedProperties parsed = ParseInstallerProperties(c.words);
        const std::string label = c.words.empty() ? "(none)" : c.words.back();
        EXPECT_EQ(parsed.problem, c.problem) << label;
        EXPECT_EQ(parsed.word, c.word) << label;
        if (c.problem != PropertyProblem::Ok) {
            EXPECT_TRUE(parsed.given.empty()) << label;
        }
    }
}

TEST(InstallerProperties, WritesGivenValuesAndFillsOnlyMissingKeys)
{
    const Ini full = {{"SYSTEM/CentralID", "777"},
                      {"SYSTEM/Enable", "0"},
                      {"SYSTEM/AutoShutDown", "1"},
                      {"SYSTEM/AutoStart", "0"},
                      {"COMM/MulticastRecvPort", "9000"}};
    struct Case {
        const char* name;
        Words words;
        Ini file;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"fresh install with the room's two values",
         {"CENTRALID=12345", "PORT=08002", "ENABLE=", "AUTOSHUTDOWN=", "AUTOSTART="},
         {},
         {"SYSTEM/CentralID=12345", "COMM/MulticastRecvPort=8002", "SYSTEM/Enable=1", "SYSTEM/AutoShutDown=0",
          "SYSTEM/AutoStart=1"}},
        {"fresh install without properties: defaults, no identity",
         {"CENTRALID=", "PORT="},
         {},
         {"COMM/MulticastRecvPort=8001", "SYSTEM/Enable=1", "SYSTEM/AutoShutDown=0", "SYSTEM/AutoStart=1"}},
        {"upgrade without properties keeps the file as it is", {"CENTRALID=", "PORT=", "ENABLE="}, full, {}},
        {"re-install with properties overwrites those keys only",
         {"PORT=8002", "AUTOSHUTDOWN=0"},
         full,
         {"COMM/MulticastRecvPort=8002", "SYSTEM/AutoShutDown=0"}},
        {"a file missing a key gets its default, the rest stays",
         {},
         {{"SYSTEM/CentralID", "777"}, {"SYSTEM/Enable", "0"}, {"COMM/MulticastRecvPort", "9000"}},
         {"SYSTEM/AutoShutDown=0", "SYSTEM/AutoStart=1"}},
        {"a sender list is written as every reader takes it, and only when given",
         {"ALLOWEDSENDERS= 10.0.0.1,,10.1.0.0/16\t192.168.1.1/32 "},
         full,
         {"SYSTEM/AllowedSenders=10.0.0.1,10.1.0.0/16,192.168.1.1"}},
        {"any sender again", {"ALLOWEDSENDERS=0.0.0.0/0"}, full, {"SYSTEM/AllowedSenders=0.0.0.0/0"}},
        // Missing reads as the full shutdown, so only a given value is written.
        {"hybrid shutdown only when given", {"HYBRIDSHUTDOWN=1"}, full, {"SYSTEM/HybridShutdown=1"}},
        {"and taken back the same way", {"HYBRIDSHUTDOWN=0"}, full, {"SYSTEM/HybridShutdown=0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plan(c.words, c.file), c.writes) << c.name;
}

// The installer's message names the entry at fault and says what is wrong.
TEST(InstallerProperties, ABadSenderListSaysWhichEntryAndWhy)
{
    const struct {
        const char* value;
        const char* why; // UTF-8, compared as code page 936
    } cases[] = {
        {"10.0.0.1,10.0.0.9/24", "“10.0.0.9/24”的主机位不为零，地址范围应写作 10.0.0.0/24"},
        {"10.0.0.1;10.0.0.2", "“10.0.0.1;10.0.0.2”不是 IPv4 地址或地址范围"},
        {" , ", "“ , ”不是 IPv4 地址或地址范围"},
    };
    for (const auto& c : cases) {
        const ParsedProperties parsed = ParseInstallerProperties({std::string("ALLOWEDSENDERS=") + c.value});
        EXPECT_EQ(parsed.problem, PropertyProblem::BadSenderList) << c.value;
        EXPECT_EQ(parsed.why, testing_support::Gbk(c.why)) << c.value;
    }
}
