/*
 * Drives the frame check with built datagrams and in-memory settings, and pins both the verdict
 * and the log text that come back. A frame has to pass on its own bytes first, meaning length,
 * checksum and command; only then are the stored identity and the enable flag asked for, in that
 * order. The fake settings answer through a callback and note each key asked, so the tests can
 * prove what was not read as well as what was. The choice between immediate power-off and
 * countdown is tested apart, since it needs only the setting's text.
 */
#include "FrameBuilder.h"
#include "FrameCheck.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

using namespace tolvane;
using testing_support::Frame;
using testing_support::Gbk;

namespace {

// Settings as the file would hold them; a missing key reads as empty text.
// Records which keys were asked for, in order.
struct FakeSettings {
    std::map<std::string, std::string> values;
    std::vector<std::string> asked;
    SettingReader Reader()
    {
        // The lambda keeps a pointer to this object, so the settings must outlive the reader and
        // stay in place; the tests hold them in a named local during the check.
        return [this](SettingKey id) {
            const std::string key = SettingRowOf(id).key;
            asked.push_back(key);
            // Looked up with find, so asking for a missing key does not add it to the values.
            auto it = values.find(key);
            return it == values.end() ? std::string() : it->second;
        };
    }
};

} // namespace

TEST(FrameCheck, VerdictsAndTheirLogTexts)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        std::map<std::string, std::string> settings;
        FrameVerdict verdict;
        std::string text; // UTF-8; compared as code page 936
    };
    const std::map<std::string, std::string> bound{{"CentralID", "12345"}, {"Enable", "1"}};
    auto badSum = Frame("12345");
    // Byte 15 of a 17-byte frame holds the sum, so flipping one bit there forces a mismatch while
    // command and identity stay right.
    badSum[15] ^= 0x01;
    const std::vector<Case> cases = {
        {"accepted", Frame("12345"), bound, FrameVerdict::Accepted, ""},
        {"bad checksum", badSum, bound, FrameVerdict::BadChecksum, "数据校验和出错！"},
        {"other command", Frame("12345", {.command = 0x25}), bound, FrameVerdict::WrongCommand,
         "命令码不匹配, 收到的命令码是 0x25！"},
        {"command 0x0a", Frame("12345", {.command = 0x0A}), bound, FrameVerdict::WrongCommand,
         "命令码不匹配, 收到的命令码是 0x0A！"},
        {"other identity", Frame("12346"), bound, FrameVerdict::WrongIdentity, "中控的ID不匹配！"},
        {"not enabled",
         Frame("12345"),
         {{"CentralID", "12345"}, {"Enable", "0"}},
         FrameVerdict::NotEnabled,
         "未选中\"响应此中控设备的命令\"！"},
        {"with payload", Frame("12345", {.payload = 600}), bound, FrameVerdict::Accepted, ""},
        // Unbound: ten zero bytes would otherwise match the empty identity.
        {"no identity, zero frame",
         Frame(""),
         {{"Enable", "1"}, {"AutoShutDown", "1"}},
         FrameVerdict::NoIdentity,
         "未设置中控的ID，不响应任何中控设备的命令！"},
        {"identity set empty",
         Frame(""),
         {{"CentralID", ""}, {"Enable", "1"}},
         FrameVerdict::NoIdentity,
         "未设置中控的ID，不响应任何中控设备的命令！"},
        {"no identity, any frame",
         Frame("12345"),
         {{"Enable", "1"}},
         FrameVerdict::NoIdentity,
         "未设置中控的ID，不响应任何中控设备的命令！"},
    };
    for (const auto& c : cases) {
        FakeSettings settings{c.settings, {}};
        const FrameDecision d = CheckFrame(c.frame.data(), c.frame.size(), settings.Reader());
        EXPECT_EQ(d.verdict, c.verdict) << c.name;
        EXPECT_EQ(d.logText, Gbk(c.text)) << c.name;
    }
    // Eight characters at two bytes each in code page 936; UTF-8 would take 24. This shows that
    // the helper behind the expected texts really converts.
    EXPECT_EQ(Gbk("数据校验和出错！").size(), 16u);
}

TEST(FrameCheck, SettingsAreReadOnlyOnceTheFrameItselfPasses)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        std::vector<std::string> asked;
    };
    auto badSum = Frame("1");
    badSum[15]++;
    const std::vector<Case> cases = {
        {"bad checksum", badSum, {}},
        {"wrong command", Frame("1", {.command = 0x23}), {}},
        {"short", std::vector<std::uint8_t>(16, 0x24), {}},
        {"wrong identity", Frame("2"), {"CentralID"}},
        {"accepted", Frame("1"), {"CentralID", "Enable"}},
    };
    for (const auto& c : cases) {
        FakeSettings settings{{{"CentralID", "1"}, {"Enable", "1"}}, {}};
        CheckFrame(c.frame.data(), c.frame.size(), settings.Reader());
        // Comparing whole lists pins order and number of reads: asking for Enable after a wrong
        // identity, or for CentralID twice, would fail here.
        EXPECT_EQ(settings.asked, c.asked) << c.name;
    }
}

TEST(FrameCheck, ChecksumCoversCommandIdentityAndPayloadOnly)
{
    // The smallest frame: the sum of offsets 4..14 sits at offset 15.
    auto frame = Frame("0000000001");
    ASSERT_EQ(frame.size(), 17u);
    // Eight bits wide on purpose, so the sum wraps at 256. With command 0x24 the bytes add up to
    // 36 + 9 * 48 + 49 = 517, which leaves 5.
    std::uint8_t sum = 0;
    for (int i = 4; i <= 14; ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    EXPECT_EQ(frame[15], sum);
    EXPECT_TRUE(ChecksumMatches(frame.data(), frame.size()));

    // The first four and the last byte are outside the sum; every other byte is in it.
    for (std::size_t longer : {std::size_t(17), std::size_t(18), std::size_t(100), std::size_t(1024)}) {
        // The sum sits at the last byte but one, so it moves with the length: offset 15 in a frame
        // of 17 bytes, 1022 in one of 1024.
        FrameLayout layout;
        layout.identity = "42";
        layout.length = longer;
        auto f = BuildFrame(layout);
        ASSERT_EQ(f.size(), longer);
        for (std::size_t i = 0; i < f.size(); ++i) {
            auto changed = f;
            // One byte changed by XOR with a non-zero value can't leave an eight-bit sum as it
            // was, so each covered byte must break the match, the stored sum included.
            changed[i] ^= 0x5A;
            const bool outside = i < 4 || i == f.size() - 1;
            EXPECT_EQ(ChecksumMatches(changed.data(), changed.size()), outside) << "length " << longer << " byte " << i;
        }
    }
}

TEST(FrameCheck, ShortDatagramsAreRejectedWithoutReadingPastTheirEnd)
{
    const std::vector<std::uint8_t> whole = Frame("12345");
    for (std::size_t length = 0; length < kMinFrameLength; ++length) {
        // A heap block of exactly this length: AddressSanitizer catches any read past it.
        std::vector<std::uint8_t> exact(whole.begin(), whole.begin() + static_cast<long>(length));
        exact.shrink_to_fit();
        FakeSettings settings{{{"CentralID", "12345"}, {"Enable", "1"}}, {}};
        // Length 0 comes with a null pointer, so the length has to be judged before any byte is
        // touched.
        const FrameDecision d = CheckFrame(length ? exact.data() : nullptr, length, settings.Reader());
        EXPECT_EQ(d.verdict, FrameVerdict::TooShort) << length;
        EXPECT_EQ(d.logText, Gbk("数据长度不足(" + std::to_string(length) + "字节)，不是完整的命令帧！"));
        EXPECT_TRUE(settings.asked.empty());
        // The checksum step refuses short input by itself too, so calling it without the full
        // check is covered.
        EXPECT_EQ(CheckChecksum(exact.data(), length).verdict, FrameVerdict::TooShort);
    }
}

TEST(FrameCheck, IdentityComparison)
{
    struct Case {
        const char* configured;
        std::vector<std::uint8_t> frameIdentity; // the ten bytes at offset 5
        bool matches;
    };
    auto bytes = [](const std::string& s) {
        std::vector<std::uint8_t> v(s.begin(), s.end());
        v.resize(10, 0);
        return v;
    };
    std::vector<std::uint8_t> shortWithTail = bytes("12345");
    shortWithTail[7] = '9'; // after the terminating zero: not compared
    std::vector<std::uint8_t> noTerminator = bytes("1234567");
    noTerminator[5] = '6'; // "123456" + "7" in the frame vs configured "12345"
    // A configured identity shorter than ten bytes must be followed by a zero in the frame, hence
    // "12345" does not match "123456". A full ten-byte identity has no room for a zero, so there
    // the comparison ends by count.
    const std::vector<Case> cases = {
        {"0000000001", bytes("0000000001"), true},
        {"0000000001", bytes("1"), false},
        {"12345", bytes("12345"), true},
        {"12345", shortWithTail, true},
        {"12345", bytes("123456"), false},
        {"12345", bytes("1234"), false},
        {"1234567890", bytes("1234567890"), true},
        {"1234567890", bytes("1234567891"), false},
        {"12345678901", bytes("1234567890"), true}, // only the first ten bytes count
        {"8", bytes("8"), true},
        {"", bytes(""), false}, // bound to no unit: not even a zero identity is obeyed
        {"", bytes("8"), false},
    };
    for (const auto& c : cases) {
        FrameLayout layout;
        auto frame = BuildFrame(layout);
        std::copy(c.frameIdentity.begin(), c.frameIdentity.end(), frame.begin() + 5);
        std::uint8_t sum = 0;
        for (std::size_t i = 4; i + 2 < frame.size(); ++i)
            sum = static_cast<std::uint8_t>(sum + frame[i]);
        // The identity was copied in after the frame was built, so the sum must be made anew. With
        // a stale one, rows that expect a refusal could pass because of the checksum and prove
        // nothing about the identity.
        frame[frame.size() - 2] = sum;
        FakeSettings settings{{{"CentralID", c.configured}, {"Enable", "1"}}, {}};
        const auto d = CheckFrame(frame.data(), frame.size(), settings.Reader());
        EXPECT_EQ(d.verdict == FrameVerdict::Accepted, c.matches) << "configured '" << c.configured << "'";
    }
}

TEST(FrameCheck, ConsentNeedsEnableToBeExactlyOne)
{
    struct Case {
        std::optional<std::string> enable;
        bool accepted;
    };
    // The text is read as a leading integer and must equal 1, so "1abc" and "1.0" pass while 2 and
    // -1 do not. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and count as consent.
    const std::vector<Case> cases = {
        {"1", true},
        {" 1", true},
        {"01", true},
        {"+1", true},
        {"1abc", true},
        {"2", false},
        {"0", false},
        {"", false},
        {std::nullopt, false},
        {"-1", false},
        {"4294967297", false}, // beyond 32 bits saturates, not wraps to 1
        {"99999999999999999999999", false},
        {"abc", false},
        {"1.0", true},
    };
    for (const auto& c : cases) {
        FakeSettings settings{{{"CentralID", "7"}}, {}};
        // A nullopt row leaves the key out altogether, apart from the row that stores empty text;
        // both must be refused.
        if (c.enable)
            settings.values["Enable"] = *c.enable;
        auto frame = Frame("7");
        const auto d = CheckFrame(frame.data(), frame.size(), settings.Reader());
        EXPECT_EQ(d.verdict == FrameVerdict::Accepted, c.accepted) << "Enable=" << c.enable.value_or("<missing>");
        // What the settings form shows for the value.
        EXPECT_EQ(IsConsentGiven(c.enable.value_or("")), c.accepted) << "Enable=" << c.enable.value_or("<missing>");
    }
}

TEST(FrameCheck, AutoShutDownChoosesBetweenPowerOffAndCountdown)
{
    struct Case {
        std::string value;
        FrameVerdict verdict;
    };
    // Unlike Enable, a value other than zero is enough here: 2 and -1 power off at once. Empty or
    // non-numeric text counts as 0 and gets the countdown, so a missing setting leads to the
    // delayed way.
    const std::vector<Case> cases = {
        {"", FrameVerdict::StartCountdown}, {"0", FrameVerdict::StartCountdown}, {"abc", FrameVerdict::StartCountdown},
        {"1", FrameVerdict::PowerOffNow},   {"2", FrameVerdict::PowerOffNow},    {"-1", FrameVerdict::PowerOffNow},
    };
    for (const auto& c : cases) {
        const auto d = DecidePowerOff(c.value);
        EXPECT_EQ(d.verdict, c.verdict) << "AutoShutDown=" << c.value;
        EXPECT_EQ(d.logText,
                  Gbk(c.verdict == FrameVerdict::PowerOffNow ? "立即关闭计算机！" : "关闭计算机倒计时开始(10秒)！"));
    }
}
