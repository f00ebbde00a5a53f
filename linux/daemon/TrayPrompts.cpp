#include "TrayPrompts.h"

#include "AuditTexts.h"
#include "LogTexts.h"
#include "TextFormat.h"

#include <utility>

namespace tolvane {

namespace {

// The margin covers a tray that is slow to show the countdown and to answer.
// Past that nobody is there to cancel.
constexpr std::uint64_t kAnswerMarginUsec = 10ULL * 1000 * 1000;
constexpr std::uint64_t kAnswerTimeoutUsec = kCountdownSeconds * 1000ULL * 1000 + kAnswerMarginUsec;

} // namespace

TrayPrompts::TrayPrompts(sd_event* loop, TrayServer& trays, LogindClient& logind,
                         std::function<void(const std::string&)> droppedAnswer,
                         std::function<void(const std::string&)> queryFailed)
    : m_loop(loop), m_trays(trays), m_logind(logind), m_droppedAnswer(std::move(droppedAnswer)),
      m_queryFailed(std::move(queryFailed))
{
}

void TrayPrompts::CanAsk(std::function<void(AskAnswer)> answer)
{
    FindTray([this, answer = std::move(answer)](std::uint64_t tray, const std::string& failure) {
        m_candidate = tray;
        // Nobody to ask because logind did not answer is not "nobody logged
        // on": told before the engine powers off.
        if (tray == 0 && !failure.empty())
            m_queryFailed(FormatText(kAuditSessionQueryFailed, failure.c_str()));
        answer({tray != 0 ? Asker::Here : Asker::Nobody});
    });
}

void TrayPrompts::FindTrayThere(std::function<void(bool)> found)
{
    FindTray([found = std::move(found)](std::uint64_t tray, const std::string&) { found(tray != 0); });
}

void TrayPrompts::FindTray(Found found)
{
    m_waiting.push_back(std::move(found));
    if (m_waiting.size() > 1)
        return; // the search under way answers this one too
    // Asked anew every time: the active session changes when users switch,
    // and logind is the only one who knows.
    m_toCheck = m_trays.TrayClients();
    m_searchFailure.clear();
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, kTraySearchUsec, 0, OnSearchDeadline, this) >= 0)
        m_searchDeadline.reset(timer);
    SearchNext();
}

void TrayPrompts::SearchNext()
{
    while (!m_toCheck.empty()) {
        const PeerIdentity& peer = m_toCheck.back().second;
        // The process that connected, or none: its PID may be another's now.
        if (!peer.StillThere()) {
            m_toCheck.pop_back();
            continue;
        }
        m_query = std::make_unique<SessionQuery>(m_logind, peer.pid, peer.uid,
                                                 [this](const SessionAnswer& answer) { OnSessionAnswer(answer); });
        std::string failure;
        if (m_query->Start(failure))
            return; // OnSessionAnswer goes on
        m_query.reset();
        if (m_searchFailure.empty())
            m_searchFailure = failure;
        m_toCheck.pop_back();
    }
    FinishSearch(0);
}

void TrayPrompts::OnSessionAnswer(const SessionAnswer& answer)
{
    const auto [client, peer] = m_toCheck.back();
    m_toCheck.pop_back();
    if (!answer.failure.empty() && m_searchFailure.empty())
        m_searchFailure = answer.failure;
    // Checked again: the answer is about the process that connected only if
    // it did not end while logind was asked.
    if (answer.active && peer.StillThere())
        return FinishSearch(client);
    SearchNext(); // replaces the query that called here, which does nothing more
}

int TrayPrompts::OnSearchDeadline(sd_event_source*, uint64_t, void* self)
{
    auto* prompts = static_cast<TrayPrompts*>(self);
    if (prompts->m_searchFailure.empty())
        prompts->m_searchFailure = FormatText(kAuditLogindSilent, static_cast<unsigned>(kTraySearchUsec / 1000000));
    prompts->FinishSearch(0);
    return 0;
}

void TrayPrompts::FinishSearch(std::uint64_t tray)
{
    m_query.reset(); // a reply still on its way is dropped
    m_searchDeadline.reset();
    m_toCheck.clear();
    m_trayThere = tray != 0;
    // Taken out first: a waiter may start the next search.
    const std::vector<Found> waiting = std::exchange(m_waiting, {});
    const std::string failure = std::exchange(m_searchFailure, {});
    for (const Found& found : waiting)
        found(tray, failure);
}

void TrayPrompts::Ask(std::uint32_t number)
{
    m_prompt = number;
    m_askedClient = m_candidate;
    m_exchange.Open(number, m_askedClient);
    if (m_askedClient == 0 || !m_trays.Send(m_askedClient, {PipeKind::ShowPrompt, number, {}})) {
        GiveUp();
        return;
    }
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, kAnswerTimeoutUsec, 0, OnDeadline, this) < 0) {
        GiveUp(); // without a deadline the wait could last for ever
        return;
    }
    m_deadline.reset(timer);
}

int TrayPrompts::OnDeadline(sd_event_source*, uint64_t, void* self)
{
    static_cast<TrayPrompts*>(self)->GiveUp();
    return 0;
}

void TrayPrompts::OnAnswer(std::uint64_t client, const PipeMessage& message)
{
    // Only answers reach here; the reader refused every other kind.
    const PromptExchange::Verdict verdict = m_exchange.Answer(client, message.prompt);
    if (verdict != PromptExchange::Verdict::Accepted) {
        m_droppedAnswer(FormatText(kTextAnswerDropped, PromptExchange::VerdictName(verdict)));
        return;
    }
    End(PromptExchange::OutcomeOf(message.kind));
}

void TrayPrompts::OnGone(std::uint64_t client)
{
    if (client == m_askedClient)
        GiveUp();
}

void TrayPrompts::GiveUp()
{
    if (m_exchange.Abandon(m_prompt))
        End(PromptOutcome::NoAnswer);
}

void TrayPrompts::End(PromptOutcome outcome)
{
    m_deadline.reset();
    m_askedClient = 0;
    if (m_engine != nullptr)
        m_engine->PromptEnded(m_prompt, outcome);
}

} // namespace tolvane
