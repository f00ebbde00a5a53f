// The power-off's ways through the system, with a stand-in that answers as
// Windows documents it: a shutdown scheduled earlier (overridden), the logon
// screen with fast user switching (ERROR_NOT_READY: the next way, then both
// again after a wait), a refusal every way shares, a shutdown already under
// way. Wine's InitiateShutdownW only ever answers "not implemented".
#include "AuditLog.h"
#include "ShutdownComputer.h"
#include "TestSupport.h"
#include "TestVocabulary.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

struct Call {
    std::string way;
    DWORD flags = 0; // InitiateShutdownW's
    bool operator==(const Call&) const = default;
};

// What the stand-in was asked, and what it answers next for each way
// (ERROR_SUCCESS once a way's answers run out).
struct StandIn {
    std::vector<Call> calls{};
    std::deque<DWORD> initiateShutdown{};
    std::deque<DWORD> initiateSystemShutdown{};
    std::deque<DWORD> exitWindows{};
    // A shutdown scheduled earlier: InitiateShutdownW refuses it without SHUTDOWN_GRACE_OVERRIDE.
    bool scheduled = false;
    bool windows8 = true;
};
StandIn g_system;

// Not in every SDK's headers: a shutdown scheduled but not started.
constexpr DWORD kErrorShutdownIsScheduled = 1190;

DWORD Next(std::deque<DWORD>& answers)
{
    if (answers.empty())
        return ERROR_SUCCESS;
    const DWORD answer = answers.front();
    answers.pop_front();
    return answer;
}

const ShutdownCalls kStandIn{
    [](DWORD flags, DWORD) {
        g_system.calls.push_back({"InitiateShutdown", flags});
        if (g_system.scheduled && (flags & SHUTDOWN_GRACE_OVERRIDE) == 0)
            return kErrorShutdownIsScheduled;
        return Next(g_system.initiateShutdown);
    },
    [](DWORD) {
        g_system.calls.push_back({"InitiateSystemShutdownEx"});
        return Next(g_system.initiateSystemShutdown);
    },
    [](DWORD) {
        g_system.calls.push_back({"ExitWindowsEx"});
        return Next(g_system.exitWindows);
    },
    [](DWORD milliseconds) { g_system.calls.push_back({"wait " + std::to_string(milliseconds)}); },
    [] { return g_system.windows8; },
};

// The details of the power-off-refused lines written since the mark.
std::vector<std::string> RefusalsSince(std::size_t mark)
{
    std::ifstream file(Audit().Path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text.erase(0, mark);
    std::vector<std::string> details;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const auto cells = testing_support::Cells(text.substr(start, end - start));
        if (cells.size() == 5 && cells[1] == "power-off-refused")
            details.push_back(cells[4]);
    }
    return details;
}

std::size_t AuditSize()
{
    std::ifstream file(Audit().Path(), std::ios::binary | std::ios::ate);
    return file ? static_cast<std::size_t>(file.tellg()) : 0;
}

constexpr DWORD kFull = SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF | SHUTDOWN_GRACE_OVERRIDE;
constexpr DWORD kHybrid = kFull | SHUTDOWN_HYBRID;
const Call kInitiate{"InitiateShutdown", kFull};
const Call kSystem{"InitiateSystemShutdownEx"};
const Call kWait{"wait 2000"};

} // namespace

TEST(ShutdownComputer, EachWayTheSystemRefusesIsToldAndTheNextTriedUntilOneTakesIt)
{
    struct Case {
        const char* name;
        bool hybrid;
        StandIn system;
        DWORD result;
        std::vector<Call> calls;
        // The refusals told with a next way: "way error -> next" or "way error, retry".
        std::vector<std::string> told;
        std::vector<const char*> audited; // the ways in the power-off-refused lines
    };
    const Case cases[] = {
        {"a shutdown scheduled earlier is overridden", false, {.scheduled = true}, 0, {kInitiate}, {}, {}},
        {"and so in the hybrid request", true, {.scheduled = true}, 0, {{"InitiateShutdown", kHybrid}}, {}, {}},
        {"the logon screen: the next way takes it",
         false,
         {.initiateShutdown = {ERROR_NOT_READY}},
         0,
         {kInitiate, kSystem},
         {"InitiateShutdown 21 -> InitiateSystemShutdownEx"},
         {"InitiateShutdown"}},
        {"not ready at first: both again after a wait",
         false,
         {.initiateShutdown = {ERROR_NOT_READY}, .initiateSystemShutdown = {ERROR_NOT_READY}},
         0,
         {kInitiate, kSystem, kWait, kInitiate},
         {"InitiateShutdown 21 -> InitiateSystemShutdownEx", "InitiateSystemShutdownEx 21, retry"},
         {"InitiateShutdown", "InitiateSystemShutdownEx"}},
        {"never ready: three rounds, then the last refusal is the result",
         false,
         {.initiateShutdown = {21, 21, 21}, .initiateSystemShutdown = {21, 21, 21}},
         ERROR_NOT_READY,
         {kInitiate, kSystem, kWait, kInitiate, kSystem, kWait, kInitiate, kSystem},
         {"InitiateShutdown 21 -> InitiateSystemShutdownEx", "InitiateSystemShutdownEx 21, retry",
          "InitiateShutdown 21 -> InitiateSystemShutdownEx", "InitiateSystemShutdownEx 21, retry",
          "InitiateShutdown 21 -> InitiateSystemShutdownEx"},
         {"InitiateShutdown", "InitiateSystemShutdownEx", "InitiateShutdown", "InitiateSystemShutdownEx",
          "InitiateShutdown", "InitiateSystemShutdownEx"}},
        {"a missing right: no wait, both told",
         false,
         {.initiateShutdown = {ERROR_ACCESS_DENIED}, .initiateSystemShutdown = {ERROR_PRIVILEGE_NOT_HELD}},
         ERROR_PRIVILEGE_NOT_HELD,
         {kInitiate, kSystem},
         {"InitiateShutdown 5 -> InitiateSystemShutdownEx"},
         {"InitiateShutdown", "InitiateSystemShutdownEx"}},
        {"a shutdown already under way takes its place",
         false,
         {.initiateShutdown = {ERROR_SHUTDOWN_IN_PROGRESS}},
         0,
         {kInitiate},
         {},
         {}},
        {"hybrid refused as not ready: the full ways follow",
         true,
         {.initiateShutdown = {ERROR_NOT_READY, ERROR_NOT_READY}},
         0,
         {{"InitiateShutdown", kHybrid}, kInitiate, kSystem},
         {"InitiateShutdown 21 -> InitiateSystemShutdownEx"},
         {"InitiateShutdown"}},
        {"hybrid before Windows 8: never asked", true, {.windows8 = false}, 0, {kInitiate}, {}, {}},
        {"no InitiateShutdownW at all: the caller's session's way",
         false,
         {.initiateShutdown = {ERROR_CALL_NOT_IMPLEMENTED}},
         0,
         {kInitiate, {"ExitWindowsEx"}},
         {},
         {}},
        {"and that refused",
         false,
         {.initiateShutdown = {ERROR_CALL_NOT_IMPLEMENTED}, .exitWindows = {ERROR_ACCESS_DENIED}},
         ERROR_ACCESS_DENIED,
         {kInitiate, {"ExitWindowsEx"}},
         {},
         {"ExitWindowsEx"}},
    };
    testing_support::ConfigFile config; // the audit file lives beside it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_system = c.system;
        std::vector<std::string> told;
        ShutdownReports reports;
        reports.fullInstead = [](DWORD) {};
        reports.nextWay = [&told](const char* way, DWORD error, const char* next, DWORD retryMs) {
            told.push_back(std::string(way) + " " + std::to_string(error) +
                           (retryMs == 0 ? std::string(" -> ") + next : std::string(", retry")));
        };
        const std::size_t mark = AuditSize();

        EXPECT_EQ(ShutdownComputer(0, {}, c.hybrid, reports, kStandIn), c.result);

        EXPECT_EQ(g_system.calls, c.calls);
        EXPECT_EQ(told, c.told);
        const auto refusals = RefusalsSince(mark);
        ASSERT_EQ(refusals.size(), c.audited.size());
        for (std::size_t i = 0; i < refusals.size(); ++i)
            EXPECT_EQ(refusals[i].rfind(c.audited[i], 0), 0u) << refusals[i];
    }
}
