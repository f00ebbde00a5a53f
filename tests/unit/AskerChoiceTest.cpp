// Which tray of a computer without the service handles a command: each row is
// the computer's sessions as one tray sees them, and what that tray must do.
#include "AskerChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

constexpr std::uint32_t kNoConsole = 0xFFFFFFFF; // what the system says while the console is being switched

SessionFact Tray(std::uint32_t session, SessionState state)
{
    return {session, state, true};
}
SessionFact NoTray(std::uint32_t session, SessionState state)
{
    return {session, state, false};
}

std::string Describe(const AskAnswer& answer)
{
    switch (answer.asker) {
    case Asker::Here:
        return "here";
    case Asker::Nobody:
        return "power off at once";
    case Asker::Elsewhere:
        return "session " + std::to_string(answer.session);
    }
    return "?";
}

} // namespace

TEST(AskerChoice, OneTrayPerComputerHandlesTheCommand)
{
    using S = SessionState;
    const SessionFact services = NoTray(0, S::Disconnected);
    struct Case {
        const char* name;
        std::uint32_t own;
        std::uint32_t console;
        std::vector<SessionFact> sessions;
        std::string expected;
    };
    const Case cases[] = {
        {"alone at the console", 1, 1, {services, Tray(1, S::Active)}, "here"},
        {"switched away: the console's tray asks",
         2,
         1,
         {services, Tray(1, S::Active), Tray(2, S::Disconnected)},
         "session 1"},
        {"the console's tray, with a switched-away one beside it",
         1,
         1,
         {services, Tray(1, S::Active), Tray(2, S::Disconnected)},
         "here"},
        {"the console ahead of a remote user", 3, 1, {services, Tray(1, S::Active), Tray(3, S::Active)}, "session 1"},
        {"a remote user when nobody is at the console",
         3,
         2,
         {services, NoTray(2, S::Connected), Tray(3, S::Active), Tray(4, S::Disconnected)},
         "here"},
        {"... and the disconnected tray leaves it to them",
         4,
         2,
         {services, NoTray(2, S::Connected), Tray(3, S::Active), Tray(4, S::Disconnected)},
         "session 3"},
        {"two remote users: the lower session", 5, kNoConsole, {Tray(4, S::Active), Tray(5, S::Active)}, "session 4"},
        {"a connected session after every active one", 2, 1, {Tray(1, S::Connected), Tray(2, S::Active)}, "here"},
        {"the console's user without a tray is asked by nobody: the lowest tray powers off",
         2,
         1,
         {services, NoTray(1, S::Active), Tray(2, S::Disconnected), Tray(3, S::Disconnected)},
         "power off at once"},
        {"... the other one stands aside",
         3,
         1,
         {services, NoTray(1, S::Active), Tray(2, S::Disconnected), Tray(3, S::Disconnected)},
         "session 2"},
        {"the console's tray has ended: the next is chosen",
         2,
         1,
         {services, NoTray(1, S::Active), Tray(2, S::Active)},
         "here"},
        {"only this tray, nobody in front",
         2,
         1,
         {services, NoTray(1, S::Connected), Tray(2, S::Disconnected)},
         "power off at once"},
        {"this tray's marker unseen: it still counts", 2, 1, {NoTray(1, S::Other), NoTray(2, S::Active)}, "here"},
        {"no session listed (the query failed, or Wine): asks its own user", 1, 1, {}, "here"},
        {"own session missing from the list: asks its own user", 7, 1, {Tray(1, S::Active)}, "here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(AskerChoice::Choose(c.own, c.console, c.sessions)), c.expected);
    }
}

// Every tray must reach the same choice from the same facts, or two act.
TEST(AskerChoice, EveryTrayAgreesOnOne)
{
    using S = SessionState;
    const std::vector<std::vector<SessionFact>> computers = {
        {Tray(1, S::Active), Tray(2, S::Disconnected), Tray(3, S::Active)},
        {Tray(1, S::Disconnected), Tray(2, S::Disconnected), Tray(3, S::Connected)},
        {Tray(2, S::Disconnected), Tray(5, S::Disconnected)},
        {Tray(4, S::Active), Tray(2, S::Active), Tray(9, S::Connected)},
    };
    for (const auto& sessions : computers) {
        for (const std::uint32_t console : {1u, 2u, kNoConsole}) {
            int acting = 0;
            for (const SessionFact& own : sessions) {
                const AskAnswer answer = AskerChoice::Choose(own.session, console, sessions);
                if (answer.asker != Asker::Elsewhere) {
                    ++acting;
                    continue;
                }
                bool namesATray = false;
                for (const SessionFact& other : sessions)
                    namesATray = namesATray || other.session == answer.session;
                EXPECT_TRUE(namesATray) << "left to session " << answer.session;
            }
            EXPECT_EQ(acting, 1) << "console " << console;
        }
    }
}
