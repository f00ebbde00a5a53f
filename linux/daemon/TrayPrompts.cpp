#include "TrayPrompts.h"

#include "AuditTexts.h"
#include "LogTexts.h"
#include "TextFormat.h"
#include "Utf8Text.h"

#include <cstdio>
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
    std::string failure;
    m_candidate = FindTray(&failure);
    // Nobody to ask because logind did not answer is not "nobody logged on":
    // said in a row and in the journal before the engine powers off.
    if (m_candidate == 0 && !failure.empty()) {
        const std::string text = FormatText(kAuditSessionQueryFailed, failure.c_str());
        std::fprintf(stderr, "tolvaned: %s\n", text.c_str());
        m_droppedAnswer(Cp936FromUtf8(text));
    }
    return m_candidate != 0;
}

std::uint64_t TrayPrompts::FindTray(std::string* failure)
{
    // Asked anew every time: the active session changes when users switch,
    // and logind is the only one who knows.
    const auto trays = m_trays.TrayClients();
    // The latest first: an older one of the same session may be on its way out.
    for (auto it = trays.rbegin(); it != trays.rend(); ++it) {
        const PeerIdentity& peer = it->second;
        // The process that connected, or none: its PID may be another's now.
        if (!peer.StillThere())
            continue;
        const SessionAnswer answer = m_logind.InActiveSeat0Session(peer.pid, peer.uid);
        if (!answer.failure.empty() && failure != nullptr && failure->empty())
            *failure = answer.failure;
        // Checked again: the answer is about the process that connected only
        // if it did not end while logind was asked.
        if (answer.active && peer.StillThere())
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
