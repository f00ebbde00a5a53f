// The engine's code page 936 rows become UTF-8 for the trays and the files;
// whatever bytes a datagram brings, the result is UTF-8.
#include "LogTexts.h"
#include "TextFormat.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;

TEST(Utf8Text, Cp936RowsReadAsTheirChineseText)
{
    struct Row {
        std::string cp936;
        std::string utf8;
    };
    const Row rows[] = {
        {kTextNobodyLoggedOn, "无人登录，直接关闭计算机"},
        {kTextPowerOffNow, "立即关闭计算机！"},
        {FormatText(kTextBadPort, "80x"), "端口设置 MulticastRecvPort=\"80x\" 无效，应为 1 到 65535 的数字"},
        {"plain ASCII", "plain ASCII"},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.utf8, Utf8FromCp936(row.cp936));
        EXPECT_EQ(row.cp936, Cp936FromUtf8(row.utf8));
    }
}

TEST(Utf8Text, BytesThatAreNoCharacterBecomeQuestionMarks)
{
    // A lone lead byte at the end; 0xFF, which is no character; a lead byte
    // whose second byte cannot follow it.
    EXPECT_EQ("ab?", Utf8FromCp936("ab\xB9"));
    EXPECT_EQ("?x?", Utf8FromCp936("\xFFx\xFF"));
    EXPECT_EQ("?\x7F", Utf8FromCp936("\xB9\x7F"));
    // Longer than the converter's buffer: nothing lost at the seams.
    std::string many;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        many += kTextPowerOffNow;
        expected += "立即关闭计算机！";
    }
    EXPECT_EQ(expected, Utf8FromCp936(many));
}

TEST(Utf8Text, CutsOnlyBetweenCharacters)
{
    // "关机" is six bytes: three each.
    const struct {
        std::size_t max;
        const char* expected;
    } rows[] = {{6, "关机"}, {5, "关"}, {4, "关"}, {3, "关"}, {2, ""}, {0, ""}, {100, "关机"}};
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, CutUtf8("关机", row.max)) << row.max;
    EXPECT_EQ("ab", CutUtf8("abc", 2));
}
