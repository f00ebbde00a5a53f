#include "SendOptions.h"
#include "WakePacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

TEST(WakePacket, HardwareAddressesReadAsAdminsWriteThem)
{
    struct Case {
        const char* text;
        const char* read; // nullptr: refused
    };
    const Case cases[] = {
        {"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},
        {"00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"}, // as Windows prints it
        {"02:00:00:00:00:01", "02:00:00:00:00:01"}, // locally administered
        {"00:1a-2b:3c:4d:5e", nullptr},             // mixed separators
        {"00:1a:2b:3c:4d", nullptr},
        {"00:1a:2b:3c:4d:5e:6f", nullptr},
        {"001a2b3c4d5e", nullptr},
        {"00:1g:2b:3c:4d:5e", nullptr},
        {"00:1a:2b:3c:4d:5e ", nullptr},
        {"ff:ff:ff:ff:ff:ff", nullptr}, // broadcast: no adapter's
        {"01:00:5e:0a:05:54", nullptr}, // a multicast group
        {"00:00:00:00:00:00", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<MacAddress> mac = ParseMacAddress(c.text);
        if (!c.read) {
            EXPECT_FALSE(mac) << c.text;
            continue;
        }
        ASSERT_TRUE(mac) << c.text;
        EXPECT_EQ(FormatMacAddress(*mac), c.read);
    }
}

TEST(WakePacket, SixOnesThenTheAddressSixteenTimes)
{
    const MacAddress mac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    const std::vector<std::uint8_t> packet = BuildMagicPacket(mac);
    ASSERT_EQ(packet.size(), kMagicPacketLength);
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 6), std::vector<std::uint8_t>(6, 0xFF));
    for (std::size_t i = 6; i < packet.size(); i += 6)
        EXPECT_EQ(std::vector<std::uint8_t>(packet.begin() + i, packet.begin() + i + 6),
                  std::vector<std::uint8_t>(mac.begin(), mac.end()))
            << "copy at " << i;
}

TEST(WakePacket, WakeCommandLines)
{
    ParsedCommandLine parsed = ParseSendOptions({"--wake", "--mac", "00:1a:2b:3c:4d:5e", "--mac=00-1A-2B-3C-4D-5F"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.options.wake);
    ASSERT_EQ(parsed.options.macs.size(), 2u);
    EXPECT_EQ(FormatMacAddress(parsed.options.macs[1]), "00:1a:2b:3c:4d:5f");
    EXPECT_EQ(parsed.options.port, kWakePort);
    EXPECT_EQ(parsed.options.to, "") << "no --to: every local network";

    parsed = ParseSendOptions({"--wake", "--mac", "00:1a:2b:3c:4d:5e", "--port", "7", "--to", "10.2.255.255"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.port, 7u);
    EXPECT_EQ(parsed.options.to, "10.2.255.255");

    const std::vector<std::vector<std::string>> refused = {
        {"--wake"},
        {"--wake", "--mac", "ff:ff:ff:ff:ff:ff"},
        {"--wake", "--mac", "00:1a:2b:3c:4d:5e", "12345"},
        {"--wake", "--survey", "--mac", "00:1a:2b:3c:4d:5e"},
        {"--wake", "--mac", "00:1a:2b:3c:4d:5e", "--count", "5"},
        {"--wake", "--mac", "00:1a:2b:3c:4d:5e", "--json"},
        {"--mac", "00:1a:2b:3c:4d:5e", "12345"},
    };
    for (const auto& args : refused) {
        parsed = ParseSendOptions(args);
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_FALSE(parsed.ok) << joined;
        EXPECT_FALSE(parsed.error.empty()) << joined;
    }
}
