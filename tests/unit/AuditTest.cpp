// The portable pieces of the audit trail: its lines, the coalescing of refused
// datagrams, the rotation decision and the installer's switches.
#include "AuditLine.h"
#include "AuditRotation.h"
#include "CommandSwitch.h"
#include "FrameBuilder.h"
#include "Gbk.h"
#include "RefusalCoalescer.h"

#include <gtest/gtest.h>

#include <set>

using namespace tolvane;

namespace {

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(line.substr(start, tab - start));
    return cells;
}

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
    for (int e = static_cast<int>(AuditEvent::Started); e <= static_cast<int>(AuditEvent::PipeRegained); ++e) {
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
    auto frame = [](const std::string& identity) {
        FrameLayout layout;
        layout.identity = identity;
        return BuildFrame(layout);
    };
    std::vector<std::uint8_t> odd = frame("1234567890");
    odd[5] = '\t';
    odd[6] = 0xB0;
    odd[7] = '\\';
    // Readers split the cells on blanks as well as tabs: a blank must not
    // cut the identity in two.
    std::vector<std::uint8_t> blanks = frame("12345");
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
        {"short identity ends at its zero", frame("12345"), 17, "12345"},
        {"ten characters", frame("0000000001"), 17, "0000000001"},
        {"control, high and backslash bytes escaped", odd, 17, "\\x09\\xB0\\x5C4567890"},
        {"blank and delete bytes escaped", blanks, 17, "12\\x2045\\x20\\x7F"},
        {"too short to hold an identity", frame("12345"), 14, ""},
        {"just long enough", frame("12345"), 15, "12345"},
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
    // Another verdict or another sender is a line of its own.
    take(coalescer.Offer("10.99.0.1", 2, "54321", "identity", 100));
    take(coalescer.Offer("10.99.0.2", 1, "12345", "bad", 100));
    EXPECT_EQ(lines, 3u);

    // Nothing is due within the minute; after it, the held-back count.
    EXPECT_TRUE(coalescer.TakeDue(minute - 1).empty());
    const auto due = coalescer.TakeDue(minute);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].key.sender, "10.99.0.1");
    EXPECT_EQ(due[0].count, 9999u);
    EXPECT_EQ(due[0].details, "bad");
    written += due[0].count;
    EXPECT_EQ(written, 10002u);

    // The next refusal within a minute of that line is held back, and TakeAll
    // (exit, power-off) gives it whatever the clock.
    take(coalescer.Offer("10.99.0.1", 1, "12345", "bad", minute + 10));
    EXPECT_EQ(lines, 3u);
    const auto all = coalescer.TakeAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].count, 1u);
    EXPECT_TRUE(coalescer.TakeAll().empty());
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

TEST(RefusalCoalescer, ForgedSendersShareOneEntryOnceTheTableIsFull)
{
    RefusalCoalescer coalescer;
    std::size_t lines = 0;
    std::uint64_t total = 0;
    const int senders = static_cast<int>(RefusalCoalescer::kMaxSenders) + 1000;
    for (int i = 0; i < senders; ++i) {
        const std::string sender =
            "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        if (auto s = coalescer.Offer(sender, 1, "", "bad", 5)) {
            ++lines;
            total += s->count;
        }
    }
    EXPECT_EQ(lines, RefusalCoalescer::kMaxSenders + 1); // the last line is "other senders"
    for (const auto& s : coalescer.TakeAll()) {
        EXPECT_EQ(s.key.sender, "");
        total += s.count;
    }
    EXPECT_EQ(total, static_cast<std::uint64_t>(senders));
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
