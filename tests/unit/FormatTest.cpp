/*
 * Pins small text and number helpers to literal inputs and outputs, so a changed digit, separator
 * or bit position fails a test. The tests share no state and can run in any order. Parsing rules
 * sit in tables, one row per edge case, with the input text printed on failure.
 */
#include "FrameBuilder.h"
#include "HexFormat.h"
#include "IpAddress.h"
#include "LogEntry.h"
#include "ProfileInt.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace tolvane;

TEST(FormatHex, TwoUppercaseDigitsAndASpacePerByte)
{
    const std::uint8_t bytes[] = {0x00, 0x0A, 0x24, 0xFF};
    EXPECT_EQ(FormatHex(bytes, 4), "00 0A 24 FF ");
    EXPECT_EQ(FormatHex(bytes, 0), "");
    std::vector<std::uint8_t> frame(17, 0xAB);
    // 17 bytes at three characters each give 51; the last byte keeps its space too.
    const std::string dump = FormatHex(frame.data(), frame.size());
    EXPECT_EQ(dump.size(), 51u);
    EXPECT_EQ(dump.back(), ' ');
}

TEST(ProfileInt, ReadsLeadingDigitsLikeTheSettingsDo)
{
    struct Case {
        const char* text;
        int value;
    };
    // Digits count up to the first other character, and values past the int range stop at its
    // ends. In "- 1" the blank after the sign ends the number before any digit, giving 0.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"0", 0},
        {"1", 1},
        {"  7", 7},
        {"\t-3", -3},
        {"+12x", 12},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"123456789012345678901234567890", INT_MAX},
        {"- 1", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseProfileInt(c.text), c.value) << (c.text ? c.text : "<null>");
}

TEST(IpAddress, FormatsNetworkOrderAndParsesDottedText)
{
    const std::uint8_t sender[4] = {192, 168, 1, 20};
    EXPECT_EQ(FormatSenderAddress(sender), "192.168.1.20");

    struct Case {
        const char* text;
        std::array<std::uint8_t, 4> octets;
    };
    // 300 is 0x12C, whose low eight bits are 0x2C, or 44. A part without digits leaves itself and
    // the later octets zero.
    const Case cases[] = {
        {"10.0.0.7", {10, 0, 0, 7}},
        {"", {0, 0, 0, 0}},
        {"192.168", {192, 168, 0, 0}},
        {"300.1.2.3", {44, 1, 2, 3}}, // low eight bits
        {"-1.2.3.4", {255, 2, 3, 4}},
        {"1.x.3.4", {1, 0, 0, 0}},
        {" 1. 2. 3. 4", {1, 2, 3, 4}},
        {"99999999999999999999.1.1.1", {255, 1, 1, 1}}, // 10^20 - 1: low eight bits, no overflow trap
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDottedAddress(c.text), c.octets) << c.text;
}

TEST(LogEntry, PacksLengthAndFlags)
{
    EXPECT_EQ(WM_LOG_ENTRY, 1124u);
    // Flags fill the top byte, the length the low bits; 17 is 0x11 and so are the two flags
    // combined.
    EXPECT_EQ(PackLogParam(17, LOG_FRAME | LOG_RECEIVED), 0x11000011u);
    EXPECT_EQ(LogParamLength(0x11000200u), 512u);
    EXPECT_EQ(LogParamFlags(0x11000200u), 0x11u);
    EXPECT_EQ(CapLogLength(700), 512u);
    EXPECT_EQ(CapLogLength(16), 16u);
}

TEST(FrameBuilder, BuildsWhatTheTestsAskFor)
{
    FrameLayout layout;
    layout.identity = "12345";
    auto f = BuildFrame(layout);
    ASSERT_EQ(f.size(), 17u);
    EXPECT_EQ(f[4], 0x24);
    // The explicit 10 keeps the zero padding, which a plain literal would lose.
    EXPECT_EQ(std::string(f.begin() + 5, f.begin() + 15), std::string("12345\0\0\0\0\0", 10));

    layout.length = 5;
    EXPECT_EQ(BuildFrame(layout).size(), 5u);
    layout.length = 1100;
    EXPECT_EQ(BuildFrame(layout).size(), 1100u);

    EXPECT_TRUE(IsValidIdentity("0123456789"));
    EXPECT_FALSE(IsValidIdentity(""));
    EXPECT_FALSE(IsValidIdentity("12345678901"));
    EXPECT_FALSE(IsValidIdentity("12a"));
}
