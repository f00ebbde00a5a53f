#include "TrayPrompts.h"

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
                         std::function<void(const std::string&)> droppedAnswer)
    : m_loop(loop), m_trays(trays), m_logind(logind), m_droppedAnswer(std::move(droppedAnswer))
{
}

bool TrayPrompts::CanAsk()
{
    m_candidate = FindTray();
    return m_candidate != 0;
}

std::uint64_t TrayPrompts::FindTray()
{
    // Asked anew every time: the active session changes when users switch,
    // and logind is the only one who knows.
    const auto trays = m_trays.TrayClients();
    // The latest first: an older one of the same session may be on its way out.
    for (auto it = trays.rbegin(); it != trays.rend(); ++it) {
        if (m_logind.InActiveSeat0Session(it->second))
            return it->first;
    }
    return 0;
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
