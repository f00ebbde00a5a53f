#include "AskerChoice.h"

#include <optional>

namespace tolvane {

namespace {

// Lower is chosen first; none for a session whose tray cannot ask anybody.
std::optional<int> AskerRank(const SessionFact& fact, std::uint32_t console)
{
    const int consoleFirst = fact.session == console ? 0 : 1;
    switch (fact.state) {
    case SessionState::Active:
        return consoleFirst;
    case SessionState::Connected:
        return 2 + consoleFirst;
    case SessionState::Disconnected:
    case SessionState::Other:
        break;
    }
    return std::nullopt;
}

} // namespace

AskAnswer AskerChoice::Choose(std::uint32_t own, std::uint32_t console, const std::vector<SessionFact>& sessions)
{
    bool ownListed = false;
    const SessionFact* asker = nullptr;
    std::optional<int> askerRank;
    const SessionFact* lowestTray = nullptr;
    for (const SessionFact& fact : sessions) {
        // This tray runs, whatever its marker says.
        const bool trayRuns = fact.trayRuns || fact.session == own;
        ownListed = ownListed || fact.session == own;
        if (!trayRuns)
            continue;
        if (lowestTray == nullptr || fact.session < lowestTray->session)
            lowestTray = &fact;
        const std::optional<int> rank = AskerRank(fact, console);
        if (rank && (!askerRank || *rank < *askerRank || (*rank == *askerRank && fact.session < asker->session))) {
            asker = &fact;
            askerRank = rank;
        }
    }
    // The system could not say (Wine lists no session at all): this tray asks
    // its own user, as it would alone.
    if (!ownListed)
        return {Asker::Here};
    if (asker != nullptr)
        return asker->session == own ? AskAnswer{Asker::Here} : AskAnswer{Asker::Elsewhere, asker->session};
    // Nobody in front of any session with a tray: one tray powers off at once.
    return lowestTray->session == own ? AskAnswer{Asker::Nobody} : AskAnswer{Asker::Elsewhere, lowestTray->session};
}

} // namespace tolvane
