// The service's side of a countdown shown by a tray program: which prompt is
// open and which client was asked. The pipe is open to every local user, so
// an answer counts only when it names the open prompt and comes from the
// client that was asked; everything else is dropped.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace tolvane {

class PromptExchange {
public:
    enum class Verdict {
        Accepted,    // the answer to the open prompt, from its client: the prompt is closed
        NoPrompt,    // no prompt is open
        WrongPrompt, // another prompt's number
        WrongClient, // the open prompt was asked of another client
    };

    // Opens a prompt for client (any number that tells the clients apart);
    // its number, never 0. Replaces an open prompt.
    std::uint32_t Ask(std::uint64_t client);
    Verdict Answer(std::uint64_t client, std::uint32_t prompt);
    // Closes the prompt when it is still open (no answer came in time, or its
    // client went away); false when it was answered already.
    bool Abandon(std::uint32_t prompt);

    // A short name of a verdict for the dropped-answer row, e.g. "wrong-client".
    static const char* VerdictName(Verdict verdict);

private:
    struct Open {
        std::uint64_t client;
        std::uint32_t prompt;
    };
    std::mutex m_lock;
    std::optional<Open> m_open;
    std::uint32_t m_last = 0;
};

} // namespace tolvane
