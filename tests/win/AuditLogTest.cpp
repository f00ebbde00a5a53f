// The audit trail's file and Event Log side, with real files in a folder of
// their own and a stand-in for the log window.
#include "AuditLog.h"
#include "EventLogReporter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace tolvane;
using testing_support::Gbk;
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

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(line.substr(start, tab - start));
    return cells;
}

DWORD Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return static_cast<DWORD>(a) | static_cast<DWORD>(b) << 8 | static_cast<DWORD>(c) << 16 |
           static_cast<DWORD>(d) << 24;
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
