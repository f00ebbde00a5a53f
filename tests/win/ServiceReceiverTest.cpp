// The service asking for the console's tray when the system cannot say in
// which session a connected tray runs: each such command is told in the row
// the trays get, in Tolvane.log and in the Event Log, not taken silently for
// nobody logged on. Wine always knows the session of a process that runs, so
// a stand-in answers for the system. The tray is this test exe, which the
// pipe takes for a tray program.
#include "AuditLog.h"
#include "EventLogReporter.h"
#include "PipeMessage.h"
#include "PipeSecurity.h"
#include "ResourceText.h"
#include "ServiceHost.h"
#include "ServiceReceiver.h"
#include "SystemError.h"
#include "TestSupport.h"
#include "UniqueHandle.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wtsapi32.h>

using namespace tolvane;
using testing_support::Cells;
using testing_support::ConfigFile;
using testing_support::PumpUntil;

namespace {

constexpr DWORD kQueryError = ERROR_ACCESS_DENIED;
std::atomic<bool> g_bQueryFails{false};

BOOL WINAPI StandInSessionQuery(DWORD processId, DWORD* session)
{
    if (!g_bQueryFails)
        return ::ProcessIdToSessionId(processId, session);
    ::SetLastError(kQueryError);
    return FALSE;
}

class AskingReceiver : public CServiceReceiver {
public:
    AskingReceiver() : CServiceReceiver(StandInSessionQuery) {}
    // Windows answers at once, before CanAsk returns.
    bool CanAskNow()
    {
        bool can = false;
        CanAsk([&can](AskAnswer answer) { can = answer.asker == Asker::Here; });
        return can;
    }
};

// The details of every line of the event in the program's Tolvane.log.
std::vector<std::string> AuditDetails(const char* event)
{
    std::ifstream file(Audit().Path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> details;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const auto cells = Cells(text.substr(start, end - start));
        if (cells.size() == 5 && cells[1] == event)
            details.push_back(cells[4]);
    }
    return details;
}

// The rows the tray has been sent so far.
std::vector<std::string> ReadRows(HANDLE pipe, std::vector<std::string>& rows)
{
    std::uint8_t buffer[kPipeMessageMax + 1];
    DWORD available = 0;
    while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD bytes = 0;
        if (!::ReadFile(pipe, buffer, sizeof buffer, &bytes, nullptr))
            break;
        PipeMessage message;
        if (DecodePipeMessage(buffer, bytes, PipeReader::Tray, message) == PipeFault::None &&
            message.kind == PipeKind::LogText)
            rows.push_back(message.payload);
    }
    return rows;
}

} // namespace

TEST(ServiceReceiver, ASessionQueryThatFailsIsToldInTheRowTheAuditTrailAndTheEventLogForEachCommand)
{
    ConfigFile config;
    // Never freed: the pipe's threads run until the process ends.
    auto* receiver = new AskingReceiver;
    const std::string name = "\\\\.\\pipe\\TolvaneServiceTest-" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(receiver->StartPipe(name.c_str()));
    UniqueFile tray;
    ASSERT_TRUE(PumpUntil(
        [&] {
            tray.Reset(::CreateFileA(name.c_str(), kPipeClientAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            return tray.Valid();
        },
        5000));
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(tray.Get(), &mode, nullptr, nullptr);
    std::vector<std::string> rows;
    // The service greets a tray once it holds the connection.
    ASSERT_TRUE(PumpUntil([&] { return !ReadRows(tray.Get(), rows).empty(); }, 5000)) << "no greeting";

    // While the system answers, this tray is the one to ask.
    ASSERT_TRUE(receiver->CanAskNow());
    const std::size_t linesBefore = AuditDetails("session-query-failed").size();
    const std::size_t rowsBefore = ReadRows(tray.Get(), rows).size();

    g_bQueryFails = true;
    const std::string told = FormatResource(IDS_AUDIT_SESSION_QUERY_FAILED, {SystemErrorText(kQueryError)});
    for (int command = 1; command <= 2; ++command) {
        SCOPED_TRACE("command " + std::to_string(command));
        EXPECT_FALSE(receiver->CanAskNow());
        const std::size_t expected = rowsBefore + static_cast<std::size_t>(command);
        EXPECT_TRUE(PumpUntil([&] { return ReadRows(tray.Get(), rows).size() >= expected; }, 5000));
        ASSERT_EQ(rows.size(), expected);
        EXPECT_EQ(rows.back(), told);
        const auto lines = AuditDetails("session-query-failed");
        EXPECT_EQ(lines.size(), linesBefore + static_cast<std::size_t>(command)) << "no audit line";
        if (lines.size() > linesBefore) {
            EXPECT_EQ(lines.back(), told) << "the line says what the row says";
        }
    }
    g_bQueryFails = false;

    // The Event Log carries the event as an error, its text with the row's words.
    DWORD id = 0;
    WORD type = 0;
    ASSERT_TRUE(EventLogReporter::Lookup(AuditEvent::SessionQueryFailed, id, type)) << "not in the Event Log";
    EXPECT_EQ(id & 0xFFFF, 902u) << "the event ID Event Viewer shows";
    EXPECT_EQ(type, EVENTLOG_ERROR_TYPE);
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(""), reinterpret_cast<DWORD_PTR>(""),
                                 reinterpret_cast<DWORD_PTR>(told.c_str())};
    char text[1024] = "";
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, ::GetModuleHandleA(nullptr), id,
                         MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), text, sizeof text,
                         reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
    EXPECT_NE(std::string(text, length).find(told), std::string::npos) << text;
    EXPECT_TRUE(EventLogReporter().Report(AuditEvent::SessionQueryFailed, {}, {}, told));
}

// Which of the service manager's controls show a shutdown under way, so that
// a power-off slow to finish is not told as not done.
TEST(ServiceHost, TheShutdownTheLogOffsBeforeItAndNothingElseShowAShutdownUnderWay)
{
    struct Case {
        DWORD control;
        DWORD eventType;
        bool underWay;
    };
    const Case cases[] = {
        {SERVICE_CONTROL_PRESHUTDOWN, 0, true},
        {SERVICE_CONTROL_SHUTDOWN, 0, true},
        {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, true},
        {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON, false},
        {SERVICE_CONTROL_SESSIONCHANGE, WTS_CONSOLE_DISCONNECT, false},
        {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOCK, false},
        {SERVICE_CONTROL_STOP, 0, false},
        {SERVICE_CONTROL_INTERROGATE, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CServiceHost::ShowsShutdownUnderWay(c.control, c.eventType), c.underWay)
            << c.control << " " << c.eventType;
}
