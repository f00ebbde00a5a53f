// The engine's prompt host in the service: the countdown is shown by a
// tolvane-tray of the active user session on seat0, asked over the tray
// socket. Which tray that is, logind tells, without the loop waiting for it.
// An answer counts only for the open prompt and from the tray that was asked
// (core/PromptExchange); no answer within the countdown and a margin, or a
// link that breaks, ends the prompt with NoAnswer.
#pragma once

#include "AgentEngine.h"
#include "LogindClient.h"
#include "PeerIdentity.h"
#include "PipeMessage.h"
#include "PromptExchange.h"
#include "SdObjects.h"
#include "SessionQuery.h"
#include "TrayServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

// How long logind may take to say which tray to ask before the search counts
// as failed.
inline constexpr std::uint64_t kTraySearchUsec = 10ULL * 1000 * 1000;

class TrayPrompts : public PromptHost {
public:
    // droppedAnswer: a row (code page 936) for an answer that did not count;
    // queryFailed: the text (UTF-8) for a session search logind did not
    // answer, which left nobody to ask.
    TrayPrompts(sd_event* loop, TrayServer& trays, LogindClient& logind,
                std::function<void(const std::string&)> droppedAnswer,
                std::function<void(const std::string&)> queryFailed);
    TrayPrompts(const TrayPrompts&) = delete;
    TrayPrompts& operator=(const TrayPrompts&) = delete;

    void SetEngine(AgentEngine* engine) { m_engine = engine; }

    void CanAsk(std::function<void(AskAnswer)> answer) override;
    void Ask(std::uint32_t number) override;

    // Whether a tray would be asked now, for the room survey: found gets it,
    // within the call or later.
    void FindTrayThere(std::function<void(bool)> found);
    // What the last search found, for an answer that cannot wait for one.
    bool TrayThereLastKnown() const { return m_trayThere; }

    // From the tray server.
    void OnAnswer(std::uint64_t client, const PipeMessage& message);
    void OnGone(std::uint64_t client);

private:
    // tray: the one to ask, 0 for none; failure: the first logind query that
    // failed, if any.
    using Found = std::function<void(std::uint64_t tray, const std::string& failure)>;

    // The latest tray that runs in the active seat0 session as that
    // session's user. One search at a time; a caller during one shares it.
    void FindTray(Found found);
    void SearchNext();
    void OnSessionAnswer(const SessionAnswer& answer);
    void FinishSearch(std::uint64_t tray);
    static int OnSearchDeadline(sd_event_source*, uint64_t, void* self);
    static int OnDeadline(sd_event_source*, uint64_t, void* self);
    // Closes the open prompt without an answer, unless it has one already.
    void GiveUp();
    void End(PromptOutcome outcome);

    sd_event* const m_loop;
    TrayServer& m_trays;
    LogindClient& m_logind;
    const std::function<void(const std::string&)> m_droppedAnswer;
    const std::function<void(const std::string&)> m_queryFailed;
    AgentEngine* m_engine = nullptr;
    PromptExchange m_exchange;
    std::uint64_t m_candidate = 0; // the tray CanAsk found
    std::uint64_t m_askedClient = 0;
    std::uint32_t m_prompt = 0; // the engine's number, on the socket too
    SdEventSource m_deadline;
    bool m_trayThere = false;

    // The search under way.
    std::vector<Found> m_waiting;
    std::vector<std::pair<std::uint64_t, PeerIdentity>> m_toCheck; // the latest last
    std::string m_searchFailure;
    std::unique_ptr<SessionQuery> m_query;
    SdEventSource m_searchDeadline;
};

} // namespace tolvane
