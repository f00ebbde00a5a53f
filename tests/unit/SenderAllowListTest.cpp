// [SYSTEM] AllowedSenders as every reader takes it: the agent's check, the
// settings form and both installers.
#include "SenderAllowList.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;
using testing_support::Gbk;

namespace {

struct Octets {
    std::uint8_t bytes[4];
};

Octets Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return {{a, b, c, d}};
}

} // namespace

TEST(SenderAllowList, ListsThatReadAndWhoTheyLetThrough)
{
    struct Case {
        const char* text;
        const char* canonical;
        std::vector<Octets> allowed;
        std::vector<Octets> refused;
    };
    const Case cases[] = {
        {"", "", {Address(10, 0, 0, 1), Address(255, 255, 255, 255)}, {}},
        {" ,\t, ", "", {Address(1, 2, 3, 4)}, {}},
        {"10.0.0.1", "10.0.0.1", {Address(10, 0, 0, 1)}, {Address(10, 0, 0, 2), Address(10, 0, 0, 0)}},
        {"10.0.0.1/32", "10.0.0.1", {Address(10, 0, 0, 1)}, {Address(10, 0, 0, 0)}},
        {"10.1.0.0/16",
         "10.1.0.0/16",
         {Address(10, 1, 0, 0), Address(10, 1, 255, 255)},
         {Address(10, 2, 0, 0), Address(10, 0, 255, 255)}},
        {"192.168.7.64/26",
         "192.168.7.64/26",
         {Address(192, 168, 7, 64), Address(192, 168, 7, 127)},
         {Address(192, 168, 7, 63), Address(192, 168, 7, 128)}},
        {"0.0.0.0/0", "0.0.0.0/0", {Address(0, 0, 0, 0), Address(255, 255, 255, 255)}, {}},
        {"128.0.0.0/1", "128.0.0.0/1", {Address(128, 0, 0, 0)}, {Address(127, 255, 255, 255)}},
        // Commas, blanks, both, tabs, and separators at either end.
        {" 10.0.0.1, 10.0.0.2\t172.16.0.0/12,,192.168.1.1 ,",
         "10.0.0.1,10.0.0.2,172.16.0.0/12,192.168.1.1",
         {Address(10, 0, 0, 2), Address(172, 31, 255, 255), Address(192, 168, 1, 1)},
         {Address(10, 0, 0, 3), Address(172, 32, 0, 0), Address(192, 168, 1, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedSenderList list = ParseSenderList(c.text);
        ASSERT_TRUE(list.Ok()) << list.entry;
        EXPECT_EQ(list.Canonical(), c.canonical);
        EXPECT_EQ(list.AnySender(), std::string(c.canonical).empty());
        for (const Octets& a : c.allowed)
            EXPECT_TRUE(list.Allows(a.bytes)) << int(a.bytes[0]) << "." << int(a.bytes[3]);
        for (const Octets& a : c.refused)
            EXPECT_FALSE(list.Allows(a.bytes)) << int(a.bytes[0]) << "." << int(a.bytes[3]);
        // What the installer writes reads back as the same list.
        EXPECT_EQ(ParseSenderList(list.Canonical()).Canonical(), c.canonical);
    }
}

// A bad entry is named, and a refused list lets nobody through, so a typo can
// never read as "anyone".
TEST(SenderAllowList, BadEntriesAreNamedAndLetNobodyThrough)
{
    struct Case {
        const char* text;
        SenderListProblem problem;
        const char* entry;
        const char* why; // UTF-8, compared as code page 936
    };
    const Case cases[] = {
        {"10.0.0.256", SenderListProblem::NotAddress, "10.0.0.256", "“10.0.0.256”不是 IPv4 地址或地址范围"},
        {"10.0.0.1 10.0.0", SenderListProblem::NotAddress, "10.0.0", "“10.0.0”不是 IPv4 地址或地址范围"},
        {"10.0.0.1.5", SenderListProblem::NotAddress, "10.0.0.1.5", nullptr},
        {"10.0.0.1;10.0.0.2", SenderListProblem::NotAddress, "10.0.0.1;10.0.0.2", nullptr},
        {"10.0.0.010", SenderListProblem::NotAddress, "10.0.0.010", nullptr}, // octal to some readers
        {"+10.0.0.1", SenderListProblem::NotAddress, "+10.0.0.1", nullptr},
        {"10..0.1", SenderListProblem::NotAddress, "10..0.1", nullptr},
        {"host.example", SenderListProblem::NotAddress, "host.example", nullptr},
        {"10.0.0.0/", SenderListProblem::NotAddress, "10.0.0.0/", nullptr},
        {"10.0.0.0/x", SenderListProblem::NotAddress, "10.0.0.0/x", nullptr},
        {"10.0.0.0/-1", SenderListProblem::NotAddress, "10.0.0.0/-1", nullptr},
        {"10.0.0.0/8/8", SenderListProblem::NotAddress, "10.0.0.0/8/8", nullptr},
        {"::1", SenderListProblem::NotAddress, "::1", nullptr},
        {"10.0.0.0/33", SenderListProblem::BadPrefix, "10.0.0.0/33", "“10.0.0.0/33”的前缀长度应为 0 到 32"},
        {"10.0.0.0/08", SenderListProblem::BadPrefix, "10.0.0.0/08", nullptr},
        {"10.0.0.0/999", SenderListProblem::BadPrefix, "10.0.0.0/999", nullptr},
        {"10.0.0.1, 10.0.0.5/24", SenderListProblem::HostBitsSet, "10.0.0.5/24",
         "“10.0.0.5/24”的主机位不为零，地址范围应写作 10.0.0.0/24"},
        {"1.2.3.4/0", SenderListProblem::HostBitsSet, "1.2.3.4/0",
         "“1.2.3.4/0”的主机位不为零，地址范围应写作 0.0.0.0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedSenderList list = ParseSenderList(c.text);
        EXPECT_EQ(list.problem, c.problem);
        EXPECT_EQ(list.entry, c.entry);
        EXPECT_FALSE(list.AnySender());
        EXPECT_FALSE(list.Allows(Address(10, 0, 0, 1).bytes));
        if (c.why != nullptr) {
            EXPECT_EQ(SenderListProblemText(list), Gbk(c.why));
        }
    }
}

TEST(SenderAllowList, AListTooLongForItsFieldIsRefusedNotCut)
{
    std::string text;
    while (text.size() + 9 <= kMaxSenderListLength)
        text += "10.0.0.1,";
    ASSERT_TRUE(ParseSenderList(text).Ok());
    text.resize(kMaxSenderListLength, ' ');
    ASSERT_TRUE(ParseSenderList(text).Ok());
    const ParsedSenderList longer = ParseSenderList(text + "1");
    EXPECT_EQ(longer.problem, SenderListProblem::TooLong);
    EXPECT_EQ(SenderListProblemText(longer), Gbk("列表超过 1000 个字符"));
    EXPECT_FALSE(longer.Allows(Address(10, 0, 0, 1).bytes));
}
