#include "LogEntry.h"
#include "LogRow.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

using namespace tolvane;
using testing_support::Gbk;

namespace {

bool IsGbkLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

} // namespace

TEST(LogRow, FramesAndTextsFillTheirColumns)
{
    std::vector<std::uint8_t> bytes(700);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    const std::string verdict = Gbk("中控的ID不匹配！");

    struct Case {
        const char* what;
        const void* data;
        std::uint32_t packed;
        LogDirection direction;
        std::string length;
        std::size_t contentSize;
    };
    const Case cases[] = {
        {"received frame", bytes.data(), PackLogParam(17, LOG_FRAME | LOG_RECEIVED), LogDirection::Received, "17", 51},
        {"sent frame", bytes.data(), PackLogParam(3, LOG_FRAME), LogDirection::Sent, "3", 9},
        {"700 bytes show 512", bytes.data(), PackLogParam(700, LOG_FRAME | LOG_RECEIVED), LogDirection::Received, "512",
         512 * 3},
        {"largest packed length", bytes.data(), PackLogParam(0xFFFFFF, LOG_FRAME | LOG_RECEIVED),
         LogDirection::Received, "512", 512 * 3},
        {"empty frame", bytes.data(), PackLogParam(0, LOG_FRAME | LOG_RECEIVED), LogDirection::Received, "0", 0},
        {"text", verdict.c_str(), PackLogParam(static_cast<std::uint32_t>(verdict.size()), 0), LogDirection::None, "",
         verdict.size()},
        {"text ignores its length", verdict.c_str(), PackLogParam(2, 0), LogDirection::None, "", verdict.size()},
        {"received flag alone is a text", verdict.c_str(), PackLogParam(4, LOG_RECEIVED), LogDirection::None, "",
         verdict.size()},
        {"null text", nullptr, PackLogParam(5, 0), LogDirection::None, "", 0},
        {"null frame", nullptr, PackLogParam(5, LOG_FRAME | LOG_RECEIVED), LogDirection::Received, "0", 0},
    };
    for (const auto& c : cases) {
        const LogRowCells cells = MakeLogRowCells(c.data, c.packed, IsGbkLeadByte);
        EXPECT_EQ(cells.direction, c.direction) << c.what;
        EXPECT_EQ(cells.length, c.length) << c.what;
        EXPECT_EQ(cells.content.size(), c.contentSize) << c.what;
    }

    const LogRowCells capped = MakeLogRowCells(bytes.data(), PackLogParam(700, LOG_FRAME | LOG_RECEIVED), nullptr);
    EXPECT_EQ(capped.content.substr(0, 12), "00 01 02 03 ");
    EXPECT_EQ(capped.content.substr(capped.content.size() - 6), "FE FF ");
    EXPECT_EQ(MakeLogRowCells(verdict.c_str(), 0, IsGbkLeadByte).content, verdict);
}

TEST(LogRow, UnterminatedTextStopsAtTheCapWithoutSplittingACharacter)
{
    struct Case {
        const char* what;
        std::string text; // no terminator inside the first 600 bytes
        std::size_t shown;
    };
    const Case cases[] = {
        {"single bytes", std::string(600, 'a'), 512},
        {"double bytes end on the cap", std::string(600, '\xB0'), 512},
        {"a double byte straddles the cap", "a" + std::string(600, '\xB0'), 511},
    };
    for (const auto& c : cases) {
        // Only the first 512 bytes may be read: poison what follows in a copy that ends there.
        std::vector<char> buffer(c.text.begin(), c.text.begin() + 512);
        const LogRowCells cells = MakeLogRowCells(buffer.data(), PackLogParam(0, 0), IsGbkLeadByte);
        EXPECT_EQ(cells.content, c.text.substr(0, c.shown)) << c.what;
    }

    const std::string loneLead = "ab\x81";
    EXPECT_EQ(MakeLogRowCells(loneLead.c_str(), 0, IsGbkLeadByte).content, loneLead);
}

TEST(LogRow, TimeIsLocalAndEmptyWhenItCannotBeConverted)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(FormatLogTime(0), "1970-01-01 00:00:00");
    EXPECT_EQ(FormatLogTime(1700000000), "2023-11-14 22:13:20");
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    EXPECT_EQ(FormatLogTime(1700000000), "2023-11-15 06:13:20");
    EXPECT_EQ(FormatLogTime(std::numeric_limits<std::time_t>::max()), "");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(LogRow, SavedLinesEndEveryCellWithATab)
{
    const std::string received = Gbk("接收");
    const std::string verdict = Gbk("数据校验和出错！");
    struct Case {
        std::vector<std::string> cells;
        std::string line;
    };
    const Case cases[] = {
        {{"2024-05-01 08:00:00", "", "", verdict}, "2024-05-01 08:00:00\t\t\t" + verdict + "\t\r\n"},
        {{"2024-05-01 08:00:00", received, "2", "24 0A "}, "2024-05-01 08:00:00\t" + received + "\t2\t24 0A \t\r\n"},
        {{"", "", "", ""}, "\t\t\t\t\r\n"},
        {{}, "\r\n"},
        {{std::string(5000, 'x')}, std::string(5000, 'x') + "\t\r\n"}, // no fixed line buffer
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildLogLine(c.cells), c.line);
}

TEST(LogRow, FilterBarsBecomeZeros)
{
    const std::string filter = Gbk("文本文件(*.txt)|*.txt|所有文件(*.*)|*.*|");
    const std::string expected =
        Gbk("文本文件(*.txt)") + '\0' + "*.txt" + '\0' + Gbk("所有文件(*.*)") + '\0' + "*.*" + '\0';
    EXPECT_EQ(FilterToNulSeparated(filter, IsGbkLeadByte), expected);

    struct Case {
        std::string filter;
        std::string converted;
    };
    const Case cases[] = {
        {"", ""},
        {"|", std::string(1, '\0')},
        {"a|b|", std::string("a\0b\0", 4)},
        {"\x81|x|", std::string("\x81|x\0", 4)}, // 0x7C as a trail byte
        {"a\x81", "a\x81"},                      // lead byte at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterToNulSeparated(c.filter, IsGbkLeadByte), c.converted) << c.filter;
}
