#include "PromptExchange.h"

namespace tolvane {

std::uint32_t PromptExchange::Ask(std::uint64_t client)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (++m_last == 0)
        m_last = 1; // 0 marks the kinds that belong to no prompt
    m_open = Open{client, m_last};
    return m_last;
}

PromptExchange::Verdict PromptExchange::Answer(std::uint64_t client, std::uint32_t prompt)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open)
        return Verdict::NoPrompt;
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
    if (!m_open || m_open->prompt != prompt)
        return false;
    m_open.reset();
    return true;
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
