// The audit trail's file and Event Log side, with real files in a folder of
// their own and a stand-in for the log window.
#include "AuditLog.h"
#include "EventLogReporter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace tolvane;
using testing_support::Address;
using testing_support::Cells;
using testing_support::Gbk;
using testing_support::LogRecord;
using testing_support::LogRecorder;

namespace {

// A fresh folder under the temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder()
    {
        char base[MAX_PATH];
        ::GetTempPathA(sizeof base, base);
        m_path = std::string(base) + "tolvane-audit-" + std::to_string(::GetCurrentProcessId()) + "-" +
                 std::to_string(s_serial++) + "\\";
        ::CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~TempFolder()
    {
        for (const char* name : {"Tolvane.log", "Tolvane.log.1"})
            ::DeleteFileA((m_path + name).c_str());
        ::RemoveDirectoryA((m_path + "Tolvane.log").c_str());
        ::RemoveDirectoryA(m_path.c_str());
    }
    std::string File(const char* name) const { return m_path + name; }

private:
    static inline int s_serial = 0;
    std::string m_path;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

} // namespace

TEST(AuditLog, RotatesAtTheCapKeepingOneOldFileAndEveryRecentLine)
{
    struct Case {
        std::uint64_t cap;
        int records;
    };
    for (const Case c : {Case{400, 40}, Case{100, 5}, Case{1, 3}, Case{1 << 20, 200}}) {
        SCOPED_TRACE("cap " + std::to_string(c.cap));
        TempFolder folder;
        CAuditLog log(folder.File("Tolvane.log"), c.cap, nullptr);
        for (int i = 0; i < c.records; ++i)
            log.Record(AuditEvent::SettingsSaved, "line " + std::to_string(i));

        const std::string current = ReadAll(folder.File("Tolvane.log"));
        const std::string old = ReadAll(folder.File("Tolvane.log.1"));
        const auto lines = Lines(current);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Cells(lines.back())[4], "line " + std::to_string(c.records - 1));
        // A file holds more than one line only within the cap.
        const auto oldLines = Lines(old);
        if (lines.size() > 1) {
            EXPECT_LE(current.size(), c.cap);
        }
        if (oldLines.size() > 1) {
            EXPECT_LE(old.size(), c.cap);
        }
        // The two files hold the newest lines, in order, without a gap.
        std::vector<std::string> both = oldLines;
        both.insert(both.end(), lines.begin(), lines.end());
        for (std::size_t i = 0; i < both.size(); ++i)
            EXPECT_EQ(Cells(both[i])[4], "line " + std::to_string(c.records - static_cast<int>(both.size() - i)));
        if (c.cap >= (1 << 20)) {
            EXPECT_TRUE(old.empty()) << "no rotation below the cap";
        }
    }
}

TEST(AuditLog, FloodOfRefusalsWritesOneLineAndTheCountAtExit)
{
    TempFolder folder;
    CAuditLog log(folder.File("Tolvane.log"), 1 << 20, nullptr);
    const std::vector<BYTE> junk = {0, 0, 0, 0, 0x24, '1', '2', '3', '4', '5', 0, 0, 0, 0, 0, 0x99, 0};
    const std::string verdict = Gbk("数据校验和出错！");
    for (int i = 0; i < 5000; ++i)
        log.RecordRefused(1, Address(10, 99, 0, 1), junk.data(), static_cast<int>(junk.size()), verdict);
    EXPECT_EQ(Lines(ReadAll(folder.File("Tolvane.log"))).size(), 1u);

    log.Record(AuditEvent::Exited);
    const auto lines = Lines(ReadAll(folder.File("Tolvane.log")));
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::vector<std::string>> cells = {Cells(lines[0]), Cells(lines[1]), Cells(lines[2])};
    EXPECT_EQ(cells[0][1], "refused");
    EXPECT_EQ(cells[0][2], "10.99.0.1");
    EXPECT_EQ(cells[0][3], "12345");
    EXPECT_EQ(cells[0][4], verdict + Gbk("（1 次）"));
    EXPECT_EQ(cells[1][4], verdict + Gbk("（4999 次）"));
    EXPECT_EQ(cells[2][1], "exit");
}

TEST(AuditLog, UnwritableFileIsToldOnceInTheLogWindowAndNothingStops)
{
    TempFolder folder;
    // A folder where the file should be: no way to open it for writing.
    ::CreateDirectoryA(folder.File("Tolvane.log").c_str(), nullptr);
    LogRecorder window;
    CAuditLog log(folder.File("Tolvane.log"), 1 << 20, nullptr);
    log.RecordStart(); // before the log window exists: the notice waits for it
    EXPECT_EQ(window.Count(), 0u);
    log.SetLogWindow(window.Hwnd());
    for (int i = 0; i < 3; ++i) {
        log.RecordFrame(AuditEvent::CommandAccepted, Address(10, 0, 0, 7), nullptr, 0, "x");
        log.RecordRefused(2, Address(10, 0, 0, 7), nullptr, 0, "y");
        log.Record(AuditEvent::PowerOff);
    }
    const auto entries = window.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].data.find(folder.File("Tolvane.log")), std::string::npos) << entries[0].data;
    EXPECT_EQ(entries[0].packed, entries[0].data.size()) << "a text entry";
}

namespace {

// Another program holding Tolvane.log open without sharing it, as an editor does.
class FileHolder {
public:
    explicit FileHolder(const std::string& path)
        : m_file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~FileHolder() { Release(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    bool Holds() const { return m_file != INVALID_HANDLE_VALUE; }
    void Release()
    {
        if (m_file != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_file;
};

std::vector<std::string> DetailsOf(const std::string& path)
{
    std::vector<std::string> details;
    for (const auto& line : Lines(ReadAll(path))) {
        const auto cells = Cells(line);
        details.push_back(cells[1] == "audit-file-restored" ? "restored" : cells[4]);
    }
    return details;
}

std::size_t CountStarting(const std::vector<LogRecord>& entries, const std::string& start)
{
    std::size_t count = 0;
    for (const auto& entry : entries)
        count += entry.data.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(AuditLog, LinesWrittenWhileAnotherProgramHoldsTheFileAreKeptInOrderAndEachOutageIsToldWithItsEnd)
{
    TempFolder folder;
    const std::string path = folder.File("Tolvane.log");
    LogRecorder window;
    CAuditLog log(path, 1 << 20, nullptr);
    log.SetLogWindow(window.Hwnd());
    const std::string failed = Gbk("无法写入审计日志文件");
    const std::string restored = Gbk("审计日志文件 ") + path + Gbk(" 恢复写入：");
    std::vector<std::string> expected;
    auto record = [&](const std::string& details) {
        log.Record(AuditEvent::SettingsSaved, details);
        expected.push_back(details);
    };

    record("before");
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE("outage " + std::to_string(outage));
        {
            FileHolder editor(path);
            ASSERT_TRUE(editor.Holds());
            for (int i = 0; i < 3; ++i)
                record("held " + std::to_string(outage) + "." + std::to_string(i));
            log.RecordPowerOff(0x80000000); // held too; there is nothing else to do with it
            expected.push_back(Gbk("强制关机，原因代码 0x80000000（计划内：其他）"));
        }
        EXPECT_EQ(Lines(ReadAll(path)).size(), expected.size() - 4) << "nothing was written while it was held";
        // The next record writes the held lines, the end of the outage, then itself.
        expected.push_back("restored");
        record("after " + std::to_string(outage));
        EXPECT_EQ(DetailsOf(path), expected);
        const auto entries = window.Entries();
        EXPECT_EQ(CountStarting(entries, failed), static_cast<std::size_t>(outage)) << "one notice per outage";
        EXPECT_EQ(CountStarting(entries, restored), static_cast<std::size_t>(outage));
        EXPECT_EQ(entries.back().data, Gbk("审计日志文件 ") + path + Gbk(" 恢复写入：补写了暂存的 4 行，丢失 0 行。"));
        const auto lines = Lines(ReadAll(path));
        EXPECT_EQ(Cells(lines[lines.size() - 2])[4], entries.back().data) << "the same words in the file";
    }
}

TEST(AuditLog, HeldLinesBeyondTheQueueAreCountedAsLostAndTheDueTimerWritesTheRest)
{
    TempFolder folder;
    const std::string path = folder.File("Tolvane.log");
    LogRecorder window;
    CAuditLog log(path, 1 << 20, nullptr);
    log.SetLogWindow(window.Hwnd());
    const std::size_t extra = 7;
    {
        FileHolder editor(path);
        ASSERT_TRUE(editor.Holds());
        for (std::size_t i = 0; i < CAuditLog::kMaxHeldLines + extra; ++i)
            log.Record(AuditEvent::SettingsSaved, "held " + std::to_string(i));
    }
    // No record comes: the timer's retry writes them.
    log.WriteDueRefusals();
    const auto details = DetailsOf(path);
    ASSERT_EQ(details.size(), CAuditLog::kMaxHeldLines + 1);
    for (std::size_t i = 0; i < CAuditLog::kMaxHeldLines; ++i)
        EXPECT_EQ(details[i], "held " + std::to_string(i));
    const auto entries = window.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].data, Gbk("审计日志文件 ") + path + Gbk(" 恢复写入：补写了暂存的 1000 行，丢失 7 行。"));
}

TEST(AuditLog, RefusalCountsHeldAtAPowerOffAreWrittenBeforeItAndTheBatchKeepsTheCap)
{
    // A small cap: the power-off writes its held counts and itself in one
    // batch, and every line of it counts toward the cap.
    const std::uint64_t cap = 300;
    TempFolder folder;
    CAuditLog log(folder.File("Tolvane.log"), cap, nullptr);
    const std::vector<BYTE> junk = {0, 0, 0, 0, 0x24, '1', '2', '3', '4', '5', 0, 0, 0, 0, 0, 0x99, 0};
    const char* const verdicts[] = {"v0", "v1", "v2", "v3", "v4"};
    for (int round = 0; round < 3; ++round) {
        for (int verdict = 0; verdict < 5; ++verdict)
            log.RecordRefused(verdict, Address(10, 99, 0, 1), junk.data(), static_cast<int>(junk.size()),
                              verdicts[verdict]);
    }
    log.RecordPowerOff(0x80000000);

    const std::string old = ReadAll(folder.File("Tolvane.log.1"));
    const std::string current = ReadAll(folder.File("Tolvane.log"));
    EXPECT_FALSE(old.empty()) << "the file was never rotated";
    EXPECT_LE(old.size(), cap);
    EXPECT_LE(current.size(), cap);
    std::vector<std::string> both = Lines(old);
    for (const auto& line : Lines(current))
        both.push_back(line);
    ASSERT_GE(both.size(), 2u);
    EXPECT_EQ(Cells(both.back())[1], "power-off");
    // Every refusal is counted before the power-off, in the files' lines.
    int counted = 0;
    for (std::size_t i = 0; i + 1 < both.size(); ++i) {
        const auto cells = Cells(both[i]);
        ASSERT_EQ(cells[1], "refused") << both[i];
        const std::size_t open = cells[4].rfind(Gbk("（"));
        ASSERT_NE(open, std::string::npos) << cells[4];
        counted += std::atoi(cells[4].c_str() + open + 2);
    }
    EXPECT_EQ(counted, 15);
}

TEST(EventLogReporter, EveryEventItCarriesHasItsTextInTheMessageTable)
{
    int carried = 0;
    for (int e = static_cast<int>(AuditEvent::Started); e <= static_cast<int>(AuditEvent::AuditFileFailed); ++e) {
        const auto event = static_cast<AuditEvent>(e);
        DWORD id = 0;
        WORD type = 0;
        if (!EventLogReporter::Lookup(event, id, type))
            continue;
        ++carried;
        SCOPED_TRACE(AuditEventName(event));
        EXPECT_TRUE(type == EVENTLOG_INFORMATION_TYPE || type == EVENTLOG_WARNING_TYPE || type == EVENTLOG_ERROR_TYPE);
        // The severity bits of the id agree with the type an admin filters on.
        const DWORD severity = id >> 30;
        EXPECT_EQ(severity, type == EVENTLOG_ERROR_TYPE ? 3u : type == EVENTLOG_WARNING_TYPE ? 2u : 1u);
        const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>("10.99.0.1"), reinterpret_cast<DWORD_PTR>("12345"),
                                     reinterpret_cast<DWORD_PTR>("details")};
        char text[1024] = "";
        const DWORD length =
            ::FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, ::GetModuleHandleA(nullptr),
                             id, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), text, sizeof text,
                             reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
        EXPECT_GT(length, 0u) << "no message " << std::hex << id << " in the exe's message table";
        const std::string message(text, length);
        EXPECT_EQ(message.find('%'), std::string::npos) << message;
    }
    EXPECT_EQ(carried, 9);
    EXPECT_TRUE(EventLogReporter().Report(AuditEvent::CommandAccepted, "10.99.0.1", "12345", "x"));
    EXPECT_FALSE(EventLogReporter().Report(AuditEvent::Refused, "10.99.0.1", "12345", "x"));
}
