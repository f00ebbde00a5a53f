// The portable pieces of the audit trail: its lines, the coalescing of refused
// datagrams, the rotation decision and the installer's switches.
#include "AuditLine.h"
#include "AuditRotation.h"
#include "CommandSwitch.h"
#include "FrameBuilder.h"
#include "RefusalCoalescer.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using namespace tolvane;
using testing_support::Cells;
using testing_support::Frame;
using testing_support::Gbk;

namespace {

// A fixed local time: the tests see the same clock whatever the machine's zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace

TEST(AuditLine, FiveCellsOneLineWhateverTheCellsHold)
{
    const std::string verdict = Gbk("中控的ID不匹配！（3 次）");
    struct Case {
        const char* what;
        AuditRecord record;
        std::vector<std::string> cells;
    };
    const std::time_t when = LocalTime(2026, 12, 15, 9, 5, 7);
    const Case cases[] = {
        {"command with sender and identity",
         {when, AuditEvent::CommandAccepted, "10.99.0.1", "12345", Gbk("立即关闭计算机！")},
         {"2026-12-15 09:05:07", "command", "10.99.0.1", "12345", Gbk("立即关闭计算机！")}},
        {"code page 936 passes through",
         {when, AuditEvent::Refused, "10.0.0.7", "54321", verdict},
         {"2026-12-15 09:05:07", "refused", "10.0.0.7", "54321", verdict}},
        {"empty cells stay", {when, AuditEvent::Exited, "", "", ""}, {"2026-12-15 09:05:07", "exit", "", "", ""}},
        {"tab, CR and LF inside a cell become spaces",
         {when, AuditEvent::SettingsSaved, "a\tb", "c\r\nd", "CentralID: 1 -> 2\t3\n"},
         {"2026-12-15 09:05:07", "settings", "a b", "c  d", "CentralID: 1 -> 2 3 "}},
    };
    for (const auto& c : cases) {
        const std::string line = BuildAuditLine(c.record);
        ASSERT_GE(line.size(), 2u) << c.what;
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << c.what;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what;
        EXPECT_EQ(Cells(line), c.cells) << c.what;
    }
}

TEST(AuditLine, EveryEventHasItsOwnName)
{
    std::set<std::string> names;
    for (int e = static_cast<int>(AuditEvent::Started); e <= static_cast<int>(AuditEvent::SessionQueryFailed); ++e) {
        const std::string name = AuditEventName(static_cast<AuditEvent>(e));
        EXPECT_NE(name, "unknown") << e;
        EXPECT_EQ(name.find_first_of(" \t"), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
    }
}

TEST(AuditLine, PromptOutcomes)
{
    struct Case {
        bool confirmed, ranOut;
        AuditEvent event;
    };
    const Case cases[] = {
        {true, false, AuditEvent::PromptConfirmed},
        {true, true, AuditEvent::PromptRanOut},
        {false, false, AuditEvent::PromptCancelled},
        {false, true, AuditEvent::PromptCancelled}, // a cancel is a cancel, whatever the clock said
    };
    for (const auto& c : cases)
        EXPECT_EQ(PromptOutcomeEvent(c.confirmed, c.ranOut), c.event) << c.confirmed << c.ranOut;
}

TEST(AuditLine, IdentityOfAnyDatagramIsReadableAndStaysInside)
{
    std::vector<std::uint8_t> odd = Frame("1234567890");
    odd[5] = '\t';
    odd[6] = 0xB0;
    odd[7] = '\\';
    // Readers split the cells on blanks as well as tabs: a blank must not
    // cut the identity in two.
    std::vector<std::uint8_t> blanks = Frame("12345");
    blanks[7] = ' ';
    blanks[10] = ' ';
    blanks[11] = 0x7F;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::size_t length;
        std::string text;
    };
    const Case cases[] = {
        {"short identity ends at its zero", Frame("12345"), 17, "12345"},
        {"ten characters", Frame("0000000001"), 17, "0000000001"},
        {"control, high and backslash bytes escaped", odd, 17, "\\x09\\xB0\\x5C4567890"},
        {"blank and delete bytes escaped", blanks, 17, "12\\x2045\\x20\\x7F"},
        {"too short to hold an identity", Frame("12345"), 14, ""},
        {"just long enough", Frame("12345"), 15, "12345"},
        {"empty datagram", {}, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameIdentityText(c.data.empty() ? nullptr : c.data.data(), c.length), c.text) << c.what;
}

TEST(AuditLine, SettingChangesNameKeyOldAndNew)
{
    const SettingValues before = {{"CentralID", "12345"}, {"Enable", "0"}, {"AutoShutDown", "0"}};
    struct Case {
        const char* what;
        SettingValues after;
        std::string text;
    };
    const Case cases[] = {
        {"nothing changed", before, ""},
        {"one key", {{"CentralID", "12345"}, {"Enable", "1"}, {"AutoShutDown", "0"}}, "Enable: 0 -> 1"},
        {"two keys in the form's order",
         {{"CentralID", "8"}, {"Enable", "1"}, {"AutoShutDown", "0"}},
         "CentralID: 12345 -> 8; Enable: 0 -> 1"},
        {"a key that was missing",
         {{"CentralID", "12345"}, {"Enable", "0"}, {"AutoShutDown", "0"}, {"AutoStart", "1"}},
         "AutoStart:  -> 1"},
        {"a key that went missing", {{"CentralID", "12345"}, {"Enable", "0"}}, "AutoShutDown: 0 -> "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeSettingChanges(before, c.after), c.text) << c.what;
}

TEST(AuditRotation, CapSettingAndDecision)
{
    struct CapCase {
        const char* text;
        std::uint64_t cap;
    };
    const CapCase caps[] = {
        {nullptr, kDefaultAuditCap},
        {"", kDefaultAuditCap},
        {"2000", 2000},
        {" 2000 ", 2000},
        {"0", kDefaultAuditCap},
        {"-5", kDefaultAuditCap},
        {"12ab", kDefaultAuditCap},
        {"abc", kDefaultAuditCap},
        {"99999999999999999999", kDefaultAuditCap},
        {"1", 1},
        {"5368709120", 5368709120}, // 5 GiB: beyond 32 bits, still taken
    };
    for (const auto& c : caps)
        EXPECT_EQ(AuditCapFromSetting(c.text), c.cap) << (c.text ? c.text : "(null)");

    struct RotateCase {
        std::uint64_t file, line, cap;
        bool rotate;
    };
    const RotateCase decisions[] = {
        {0, 100, 50, false},                           // an empty file takes even an over-long line
        {0, 10, 1000, false},  {990, 10, 1000, false}, // exactly at the cap still fits
        {991, 10, 1000, true}, {1000, 1, 1000, true},  {5000, 1, 1000, true}, // a file grown past the cap elsewhere
    };
    for (const auto& d : decisions)
        EXPECT_EQ(ShouldRotate(d.file, d.line, d.cap), d.rotate) << d.file << "+" << d.line << " cap " << d.cap;
}

TEST(RefusalCoalescer, OneLinePerSenderAndVerdictPerMinuteWithTheRightCount)
{
    constexpr std::uint64_t minute = RefusalCoalescer::kWindowMs;
    RefusalCoalescer coalescer;
    std::uint64_t written = 0; // datagrams accounted for by lines
    std::size_t lines = 0;
    auto take = [&](const std::optional<RefusalCoalescer::Summary>& s) {
        if (s) {
            written += s->count;
            ++lines;
        }
    };
    // 10,000 refusals from one sender over 30 s: one line at once.
    for (int i = 0; i < 10000; ++i)
        take(coalescer.Offer("10.99.0.1", 1, "12345", "bad", static_cast<std::uint64_t>(i) * 3));
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(written, 1u);
    // Another verdict is a line of its own.
    take(coalescer.Offer("10.99.0.1", 2, "54321", "identity", 100));
    EXPECT_EQ(lines, 2u);

    // Nothing is due within the minute; after it, the held-back count.
    EXPECT_TRUE(coalescer.TakeDue(minute - 1).empty());
    const auto due = coalescer.TakeDue(minute);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].key.sender, "10.99.0.1");
    EXPECT_EQ(due[0].count, 9999u);
    EXPECT_EQ(due[0].details, "bad");
    written += due[0].count;
    EXPECT_EQ(written, 10001u);
    // Another sender is a line of its own.
    take(coalescer.Offer("10.99.0.2", 1, "12345", "bad", minute + 5));
    EXPECT_EQ(lines, 3u);

    // The next refusal within a minute of that line is held back, and TakeAll
    // (exit, power-off) gives it whatever the clock.
    take(coalescer.Offer("10.99.0.1", 1, "12345", "bad", minute + 10));
    EXPECT_EQ(lines, 3u);
    const auto all = coalescer.TakeAll(2 * minute);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].count, 1u);
    EXPECT_TRUE(coalescer.TakeAll(2 * minute).empty());
}

TEST(RefusalCoalescer, LateRefusalCarriesTheHeldBackCountAndQuietKeysAreForgotten)
{
    constexpr std::uint64_t minute = RefusalCoalescer::kWindowMs;
    RefusalCoalescer coalescer;
    ASSERT_TRUE(coalescer.Offer("10.0.0.7", 1, "a", "first", 0));
    EXPECT_FALSE(coalescer.Offer("10.0.0.7", 1, "b", "second", 10));
    EXPECT_FALSE(coalescer.Offer("10.0.0.7", 1, "c", "third", 20));
    // No timer ran: the first refusal after the minute writes the three.
    const auto late = coalescer.Offer("10.0.0.7", 1, "d", "fourth", minute + 5);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->count, 3u);
    EXPECT_EQ(late->identity, "b"); // the first of those held back
    EXPECT_EQ(late->details, "second");

    // A minute of quiet forgets the key: the next refusal writes at once.
    EXPECT_TRUE(coalescer.TakeDue(3 * minute).empty());
    const auto fresh = coalescer.Offer("10.0.0.7", 1, "e", "fifth", 3 * minute + 1);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->count, 1u);
}

TEST(RefusalCoalescer, ForgedSendersBeyondTheBudgetAreSummedInOneLine)
{
    constexpr std::uint64_t minute = RefusalCoalescer::kWindowMs;
    RefusalCoalescer coalescer;
    std::size_t lines = 0;
    std::uint64_t total = 0;
    const int senders = static_cast<int>(RefusalCoalescer::kMaxSenders) + 1000;
    auto offerAll = [&](std::uint64_t at) {
        for (int i = 0; i < senders; ++i) {
            const std::string sender =
                "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
            if (auto s = coalescer.Offer(sender, 1, "", "bad", at)) {
                ++lines;
                total += s->count;
            }
        }
    };
    offerAll(5);
    EXPECT_EQ(lines, static_cast<std::size_t>(RefusalCoalescer::kSenderLinesPerMinute));
    // The minute after: the rest in one "other senders" line, and the budget's
    // lines for senders; everything counted once.
    const auto due = coalescer.TakeDue(minute + 5);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].key.sender, "");
    EXPECT_EQ(due[0].count, static_cast<std::uint64_t>(senders) - lines);
    total += due[0].count;
    // A second round of the flood: no more lines than the budget in that minute.
    offerAll(minute + 10);
    EXPECT_LE(lines, static_cast<std::size_t>(2 * RefusalCoalescer::kSenderLinesPerMinute));
    for (const auto& s : coalescer.TakeAll(minute + 20)) {
        total += s.count;
        if (!s.key.sender.empty())
            ++lines;
    }
    EXPECT_EQ(total, 2 * static_cast<std::uint64_t>(senders));
    EXPECT_LE(lines, static_cast<std::size_t>(2 * RefusalCoalescer::kSenderLinesPerMinute));
}

TEST(RefusalCoalescer, QuietSendersAreForgottenSoANewSenderAfterAFullTableGetsItsOwnLine)
{
    constexpr std::uint64_t minute = RefusalCoalescer::kWindowMs;
    RefusalCoalescer coalescer;
    // 256 senders, one a minute, no timer meanwhile: each has its line.
    std::uint64_t now = 0;
    for (std::size_t i = 0; i < RefusalCoalescer::kMaxSenders; ++i, now += minute)
        ASSERT_TRUE(
            coalescer.Offer("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200), 1, "", "bad", now))
            << i;
    // The table is full: one more sender is summed with the others.
    const auto full = coalescer.Offer("192.168.7.8", 1, "", "bad", now);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->key.sender, "");
    // They all fall quiet and the timer runs: a new sender has its own line.
    coalescer.TakeDue(now += minute);
    const auto line = coalescer.Offer("192.168.7.9", 1, "", "bad", now + 1);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->key.sender, "192.168.7.9");
    EXPECT_EQ(line->count, 1u);
}

TEST(RefusalCoalescer, ADayOfForgedFloodsKeepsEveryCommandPromptAndPowerOffOfThatDay)
{
    // The day passes through the coalescer, the real line builder and the
    // rotation rule into an in-memory Tolvane.log and Tolvane.log.1. The file
    // is nearly full of the day before at midnight, so it rotates that day.
    constexpr std::uint64_t cap = kDefaultAuditCap;
    constexpr std::uint64_t second = 1000;
    struct Files {
        std::string current, old;
        std::uint64_t dayBytes = 0;
        void Write(const std::string& line)
        {
            if (ShouldRotate(current.size(), line.size(), cap)) {
                old = std::move(current);
                current.clear();
            }
            current += line;
            dayBytes += line.size();
        }
    } files;
    const std::time_t midnight = LocalTime(2026, 12, 15, 0, 0, 0);
    while (files.current.size() + 200 < cap)
        files.Write(BuildAuditLine({midnight - 1, AuditEvent::SettingsSaved, {}, {}, "yesterday"}));
    files.dayBytes = 0;

    // The longest texts a refusal line can hold: every verdict, an identity of
    // ten escaped bytes, forged senders with long addresses.
    const std::string verdicts[] = {Gbk("数据长度不足(12字节)，不是完整的命令帧！"), Gbk("数据校验和出错！"),
                                    Gbk("命令码不匹配, 收到的命令码是 0x99！"), Gbk("中控的ID不匹配！"),
                                    Gbk("未选中\"响应此中控设备的命令\"！")};
    const std::uint8_t junk[] = {0, 0, 0, 0, 0x24, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0, 0};
    const std::string identity = FrameIdentityText(junk, sizeof junk);
    std::vector<std::string> forged;
    for (int i = 0; i < 700; ++i)
        forged.push_back("172.31." + std::to_string(100 + i / 150) + "." + std::to_string(100 + i % 150));
    const std::string others = Gbk("其他发送者");

    RefusalCoalescer coalescer;
    std::uint64_t refused = 0;
    std::uint64_t counted = 0;
    std::uint64_t refusalLines = 0;
    auto writeRefusal = [&](const RefusalCoalescer::Summary& s, std::time_t when) {
        counted += s.count;
        ++refusalLines;
        files.Write(BuildAuditLine({when, AuditEvent::Refused, s.key.sender.empty() ? others : s.key.sender, s.identity,
                                    s.details + Gbk("（") + std::to_string(s.count) + Gbk(" 次）")}));
    };
    std::vector<std::string> kept; // details of the day's lines that must stay
    auto writeKept = [&](AuditEvent event, std::time_t when) {
        const std::string details = "kept " + std::to_string(kept.size());
        kept.push_back(details);
        files.Write(BuildAuditLine({when, event, "10.99.0.1", "12345", details}));
    };

    constexpr int kRatePerSecond = 30; // datagrams, taking turns among the forged senders
    for (std::uint64_t s = 0; s < 24 * 3600; ++s) {
        const std::time_t when = midnight + static_cast<std::time_t>(s);
        const std::uint64_t now = s * second;
        for (int i = 0; i < kRatePerSecond; ++i, ++refused) {
            const std::string& sender = forged[refused % forged.size()];
            const int verdict = static_cast<int>(refused / 7 % 5);
            if (auto line = coalescer.Offer(sender, verdict, identity, verdicts[verdict], now))
                writeRefusal(*line, when);
        }
        if (s % 10 == 0) {
            for (const auto& line : coalescer.TakeDue(now))
                writeRefusal(line, when);
        }
        if (s % 600 == 300) { // a command and its prompt every ten minutes
            writeKept(AuditEvent::CommandAccepted, when);
            writeKept(AuditEvent::PromptCancelled, when);
        }
        if (s % 7200 == 7000) { // and now and then a power-off, after the held counts
            for (const auto& line : coalescer.TakeAll(now))
                writeRefusal(line, when);
            writeKept(AuditEvent::PowerOff, when);
        }
    }
    for (const auto& line : coalescer.TakeAll(24 * 3600 * second))
        writeRefusal(line, midnight + 24 * 3600);

    EXPECT_EQ(counted, refused) << "every refused datagram is counted in some line";
    EXPECT_LT(files.dayBytes, cap * 3 / 4) << refusalLines << " refusal lines";
    std::set<std::string> present;
    for (const std::string* file : {&files.old, &files.current}) {
        std::size_t start = 0;
        for (std::size_t end; (end = file->find("\r\n", start)) != std::string::npos; start = end + 2) {
            const auto cells = Cells(file->substr(start, end - start));
            if (cells.size() == 5 && cells[4].rfind("kept ", 0) == 0)
                present.insert(cells[4]);
        }
    }
    EXPECT_EQ(kept.size(), 24u * 6 * 2 + 12);
    for (const auto& details : kept)
        EXPECT_TRUE(present.count(details)) << details << " was pushed out";
    std::printf("a day of floods: %llu refused datagrams in %llu lines, %llu bytes written that day\n",
                static_cast<unsigned long long>(refused), static_cast<unsigned long long>(refusalLines),
                static_cast<unsigned long long>(files.dayBytes));
}

TEST(CommandSwitch, InstallerSwitches)
{
    struct Case {
        const char* arguments;
        CommandSwitch result;
    };
    const Case cases[] = {
        {nullptr, CommandSwitch::None},
        {"", CommandSwitch::None},
        {"  ", CommandSwitch::None},
        {"/register-eventlog", CommandSwitch::RegisterEventLog},
        {" /REGISTER-EventLog ", CommandSwitch::RegisterEventLog},
        {"-register-eventlog", CommandSwitch::RegisterEventLog},
        {"/unregister-eventlog", CommandSwitch::UnregisterEventLog},
        {"/register-eventlogx", CommandSwitch::Unknown},
        {"/register-eventlog now", CommandSwitch::Unknown},
        {"register-eventlog", CommandSwitch::Unknown},
        {"/install", CommandSwitch::Install},
        {" -INSTALL\r\n", CommandSwitch::Install},
        {"/uninstall", CommandSwitch::Uninstall},
        {"/service", CommandSwitch::Service},
        {"/services", CommandSwitch::Unknown},
        {"/install /service", CommandSwitch::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCommandSwitch(c.arguments), c.result) << (c.arguments ? c.arguments : "(null)");
}
