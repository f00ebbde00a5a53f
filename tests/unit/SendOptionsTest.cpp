#include "FrameCheck.h"
#include "SendOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

ParsedCommandLine Parse(std::vector<std::string> args)
{
    return ParseSendOptions(args);
}

// Each command line is refused with a message that says why.
void ExpectRefused(const std::vector<std::vector<std::string>>& commandLines)
{
    for (const auto& args : commandLines) {
        const ParsedCommandLine parsed = Parse(args);
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_FALSE(parsed.ok) << joined;
        EXPECT_FALSE(parsed.error.empty()) << joined;
    }
}

} // namespace

TEST(SendOptions, DefaultsSendOneShutdownFrameToTheGroup)
{
    const ParsedCommandLine parsed = Parse({"12345"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const SendOptions& o = parsed.options;
    EXPECT_EQ(o.identity, "12345");
    EXPECT_EQ(o.port, 8001u);
    EXPECT_EQ(o.to, "231.10.5.84");
    EXPECT_EQ(o.ttl, 1u);
    EXPECT_EQ(o.command, 0x24);
    EXPECT_FALSE(o.badChecksum);
    EXPECT_EQ(o.count, 1u);
    EXPECT_EQ(o.intervalMs, 0u);
    EXPECT_FALSE(o.length.has_value());

    const std::vector<std::uint8_t> frame = BuildFrame(ToFrameLayout(o));
    EXPECT_EQ(frame.size(), kMinFrameLength);
    EXPECT_TRUE(ChecksumMatches(frame.data(), frame.size()));
}

TEST(SendOptions, EveryOptionReachesTheFrameOrTheSocket)
{
    const ParsedCommandLine parsed =
        Parse({"--port", "9000", "--to=127.0.0.1", "--ttl", "0", "--command", "0x25", "--bad-checksum", "--payload",
               "3", "--count", "7", "--interval-ms", "20", "0000000001"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const SendOptions& o = parsed.options;
    EXPECT_EQ(o.port, 9000u);
    EXPECT_EQ(o.to, "127.0.0.1");
    EXPECT_EQ(o.ttl, 0u);
    EXPECT_EQ(o.count, 7u);
    EXPECT_EQ(o.intervalMs, 20u);

    const std::vector<std::uint8_t> frame = BuildFrame(ToFrameLayout(o));
    ASSERT_EQ(frame.size(), 20u);
    EXPECT_EQ(frame[4], 0x25);
    EXPECT_EQ(std::string(frame.begin() + 5, frame.begin() + 15), "0000000001");
    EXPECT_FALSE(ChecksumMatches(frame.data(), frame.size()));
}

TEST(SendOptions, CommandCodeInHexOrDecimal)
{
    struct Case {
        const char* text;
        int command; // -1: refused
    };
    const Case cases[] = {{"0x24", 0x24}, {"0X0a", 0x0A}, {"36", 36}, {"0", 0},   {"255", 255}, {"0xFF", 255},
                          {"256", -1},    {"0x100", -1},  {"0x", -1}, {"-1", -1}, {"2x", -1},   {"", -1}};
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = Parse({"--command", c.text, "1"});
        if (c.command < 0) {
            EXPECT_FALSE(parsed.ok) << c.text;
        } else {
            ASSERT_TRUE(parsed.ok) << c.text << ": " << parsed.error;
            EXPECT_EQ(parsed.options.command, c.command) << c.text;
        }
    }
}

TEST(SendOptions, LengthCoversCutAndOversizedFramesAndOverridesPayload)
{
    for (std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{16}, std::size_t{17}, std::size_t{600},
                               std::size_t{1100}, std::size_t{65507}}) {
        const ParsedCommandLine parsed = Parse({"--payload", "40", "--length", std::to_string(length), "12345"});
        ASSERT_TRUE(parsed.ok) << length << ": " << parsed.error;
        EXPECT_EQ(BuildFrame(ToFrameLayout(parsed.options)).size(), length);
    }
}

TEST(SendOptions, BadArgumentsAreRefusedWithAMessage)
{
    const std::vector<std::vector<std::string>> cases = {
        {},                                            // no identity
        {"12345678901"},                               // 11 digits
        {"12a45"},                                     // not digits
        {"1", "2"},                                    // two identities
        {"--port", "0", "1"},                          // below the range
        {"--port", "65536", "1"},                      // above it
        {"--port", "80x", "1"},                        // not a number
        {"--port=", "1"},                              // empty value
        {"1", "--port"},                               // missing value
        {"--frobnicate", "1"},                         // unknown option
        {"-x", "1"},                                   // unknown short option
        {"--to", "231.10.5", "1"},                     // not four fields
        {"--to", "231.10.5.256", "1"},                 // field out of range
        {"--to", "localhost", "1"},                    // names are not resolved
        {"--ttl", "256", "1"},                         //
        {"--length", "65508", "1"},                    // larger than a UDP datagram
        {"--payload", "65491", "1"},                   //
        {"--count", "0", "1"},                         //
        {"--interval-ms", "-5", "1"},                  //
        {"--count", "99999999999999999999", "1"},      // would overflow
        {"--rate", "0", "1"},                          //
        {"--rate", "5000", "--interval-ms", "1", "1"}, // two paces
    };
    ExpectRefused(cases);
}

TEST(SendOptions, CopiesAreDueOnAFixedSchedule)
{
    using std::chrono::microseconds;
    const ParsedCommandLine rate = Parse({"--count", "10000", "--rate", "5000", "1"});
    ASSERT_TRUE(rate.ok) << rate.error;
    EXPECT_EQ(SendDueTime(rate.options, 1), microseconds(200));
    EXPECT_EQ(SendDueTime(rate.options, 9999), microseconds(1999800)) << "no drift over two seconds";
    const ParsedCommandLine interval = Parse({"--count", "3", "--interval-ms", "100", "1"});
    ASSERT_TRUE(interval.ok) << interval.error;
    EXPECT_EQ(SendDueTime(interval.options, 2), microseconds(200000));
}

TEST(SendOptions, HelpNeedsNoIdentityAndDashDashEndsOptions)
{
    const ParsedCommandLine help = Parse({"--help"});
    ASSERT_TRUE(help.ok);
    EXPECT_TRUE(help.options.help);
    EXPECT_NE(std::string(SendUsage()).find("--length"), std::string::npos);

    const ParsedCommandLine ended = Parse({"--", "0012"});
    ASSERT_TRUE(ended.ok) << ended.error;
    EXPECT_EQ(ended.options.identity, "0012");
}

TEST(SendOptions, SurveyTakesItsOwnOptionsAndNoIdentity)
{
    const ParsedCommandLine plain = Parse({"--survey"});
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_TRUE(plain.options.survey);
    EXPECT_EQ(plain.options.surveyIdentity, "");
    EXPECT_EQ(plain.options.waitSeconds, 2u);
    EXPECT_FALSE(plain.options.json);
    EXPECT_EQ(plain.options.to, "231.10.5.84");

    const ParsedCommandLine full = Parse({"--survey", "--port", "9000", "--id=12345", "--wait", "5", "--json"});
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.options.port, 9000u);
    EXPECT_EQ(full.options.surveyIdentity, "12345");
    EXPECT_EQ(full.options.waitSeconds, 5u);
    EXPECT_TRUE(full.options.json);

    const std::vector<std::vector<std::string>> bad = {
        {"--survey", "12345"},               // an identity is given with --id
        {"--survey", "--id", "12a45"},       //
        {"--survey", "--id", "12345678901"}, //
        {"--survey", "--wait", "0"},         //
        {"--survey", "--wait", "601"},       //
        {"--survey", "--count", "3"},        // shapes frames only
        {"--survey", "--length", "20"},      //
        {"--survey", "--bad-checksum"},      //
        {"--id", "12345", "12345"},          // survey options without --survey
        {"--wait", "3", "12345"},            //
        {"--json", "12345"},                 //
    };
    ExpectRefused(bad);
}

TEST(SendOptions, InterfaceRoomAndOnlyGoWhereTheyMeanSomething)
{
    ParsedCommandLine parsed = Parse({"--interface", "10.1.0.5", "12345"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.interfaceAddress, "10.1.0.5");

    parsed = Parse({"--survey", "--room", "room.json", "--interface=10.1.0.5"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.roomFile, "room.json");

    parsed =
        Parse({"--wake", "--room", "room.json", "--only", "pc-01,pc-02", "--only", "pc-03", "--wait", "90", "--json"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.only, (std::vector<std::string>{"pc-01", "pc-02", "pc-03"}));
    EXPECT_TRUE(parsed.options.waitGiven);
    EXPECT_EQ(parsed.options.waitSeconds, 90u);
    EXPECT_EQ(parsed.options.port, kWakePort);

    parsed = Parse({"--wake", "--room", "room.json"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_FALSE(parsed.options.waitGiven); // no report unless asked for

    ExpectRefused({
        {"--interface", "eth0", "12345"},                            // an address, not a name
        {"--room", "room.json", "12345"},                            // a frame has no room
        {"--room=", "--survey"},                                     //
        {"--survey", "--only", "pc-01"},                             // --only picks PCs to wake
        {"--wake", "--mac", "00:1a:2b:3c:4d:5e", "--only", "pc-01"}, // ... of a room file
        {"--wake", "--room", "room.json", "--only", "pc-01,,pc-02"}, //
        {"--wake", "--room", "room.json", "--only", ""},             //
        {"--wake", "--mac", "00:1a:2b:3c:4d:5e", "--wait", "5"},     // the report lists the file's PCs
        {"--wake", "--room", "room.json", "--json"},                 // --json is the report's
        {"--wake", "--room", "room.json", "--wait", "0"},            //
        {"--wake", "--room", "room.json", "--id", "12345"},          //
    });
}
