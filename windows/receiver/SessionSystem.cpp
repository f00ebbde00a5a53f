#include "SessionSystem.h"

#include "AskerChoice.h"

namespace tolvane {

namespace {

SessionState StateOf(WTS_CONNECTSTATE_CLASS state)
{
    switch (state) {
    case WTSActive:
        return SessionState::Active;
    case WTSConnected:
        return SessionState::Connected;
    case WTSDisconnected:
        return SessionState::Disconnected;
    default:
        return SessionState::Other;
    }
}

} // namespace

AskAnswer ChooseAsker(SessionSystem& system)
{
    DWORD own = 0;
    std::vector<SessionEntry> entries;
    if (!system.OwnSession(own) || !system.Sessions(entries))
        return {Asker::Here};
    std::vector<SessionFact> facts;
    facts.reserve(entries.size());
    for (const SessionEntry& entry : entries)
        facts.push_back({entry.session, StateOf(entry.state), entry.session != own && system.TrayRuns(entry.session)});
    return AskerChoice::Choose(own, system.ConsoleSession(), facts);
}

} // namespace tolvane
