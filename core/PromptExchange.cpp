/*
 * Remembers at most one open prompt, as a prompt number and the client asked, and judges answers
 * against that pair. Open sets the pair; a matching Answer or Abandon clears it. Each check shares
 * one lock with the reset that follows it, so when an answer and an Abandon race, just one of them
 * closes the prompt.
 */
#include "PromptExchange.h"

namespace tolvane {

void PromptExchange::Open(std::uint32_t prompt, std::uint64_t client)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = Opened{client, prompt};
}

PromptExchange::Verdict PromptExchange::Answer(std::uint64_t client, std::uint32_t prompt)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open)
        return Verdict::NoPrompt;
    // A refused answer leaves the prompt open, so the right client can still answer.
    if (m_open->prompt != prompt)
        return Verdict::WrongPrompt;
    if (m_open->client != client)
        return Verdict::WrongClient;
    m_open.reset();
    return Verdict::Accepted;
}

bool PromptExchange::Abandon(std::uint32_t prompt)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The number must match, or a late Abandon of prompt 7 would close prompt 8, opened since.
    if (!m_open || m_open->prompt != prompt)
        return false;
    m_open.reset();
    return true;
}

PromptOutcome PromptExchange::OutcomeOf(PipeKind answer)
{
    switch (answer) {
    case PipeKind::Confirmed:
        return PromptOutcome::Confirmed;
    case PipeKind::Cancelled:
        return PromptOutcome::Cancelled;
    case PipeKind::RanOut:
        return PromptOutcome::RanOut;
    default:
        return PromptOutcome::NoAnswer;
    }
}

const char* PromptExchange::VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted:
        return "accepted";
    case Verdict::NoPrompt:
        return "no-prompt";
    case Verdict::WrongPrompt:
        return "wrong-prompt";
    case Verdict::WrongClient:
        return "wrong-client";
    }
    return "unknown";
}

} // namespace tolvane
