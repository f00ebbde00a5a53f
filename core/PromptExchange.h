// The service's side of a countdown shown by a tray program: which prompt is
// open and which client was asked. The prompt's number is the engine's, the
// one that goes on the pipe. The pipe is open to every local user, so an
// answer counts only when it names the open prompt and comes from the client
// that was asked; everything else is dropped.
#pragma once

#include "AgentPorts.h"
#include "PipeMessage.h"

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

    // Opens the engine's prompt number (never 0) for client (any number that
    // tells the clients apart). Replaces an open prompt.
    void Open(std::uint32_t prompt, std::uint64_t client);
    Verdict Answer(std::uint64_t client, std::uint32_t prompt);
    // Closes the prompt when it is still open (no answer came in time, or its
    // client went away); false when it was answered already.
    bool Abandon(std::uint32_t prompt);

    // What an answer's kind tells the engine; a kind that is no answer is
    // taken as none.
    static PromptOutcome OutcomeOf(PipeKind answer);
    // A short name of a verdict for the dropped-answer row, e.g. "wrong-client".
    static const char* VerdictName(Verdict verdict);

private:
    struct Opened {
        std::uint64_t client;
        std::uint32_t prompt;
    };
    std::mutex m_lock;
    std::optional<Opened> m_open;
};

} // namespace tolvane
