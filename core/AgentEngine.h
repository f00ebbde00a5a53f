// Everything that follows the arrival of a datagram, in every role: the
// frame's verdict, CentralIP, the choice between an immediate power-off and
// the countdown, the one prompt per press, the prompt's outcome, the
// power-off, and the rows and audit events each step writes. The role
// supplies the ports (AgentPorts.h). Safe to call from any thread.
#pragma once

#include "AgentPorts.h"
#include "PromptGate.h"
#include "SurveyMessage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// How long the countdown prompt counts before it powers off by itself.
inline constexpr int kCountdownSeconds = 10;

class AgentEngine {
public:
    // Whether a cancelled prompt gets a row of its own. The service writes
    // one, since the user who cancelled sees only its rows; the tray alone
    // does not.
    enum class CancelRow { None, Written };

    AgentEngine(const AgentPorts& ports, CancelRow cancelRow);
    AgentEngine(const AgentEngine&) = delete;
    AgentEngine& operator=(const AgentEngine&) = delete;

    // sender: the source IPv4 address in network byte order. 0 when the
    // command was acted on (or is waiting for the host to say whether anyone
    // can be asked), -1 when the datagram was rejected or was a copy
    // of a command being prompted for or just cancelled.
    int HandleFrame(std::uint32_t sender, const std::uint8_t* data, std::size_t length);

    // The end of prompt number; false (and nothing done) when that is not
    // the open prompt: an answer that came too late, or twice.
    bool PromptEnded(std::uint32_t number, PromptOutcome outcome);
    // Prompt number could not be shown; reason is the system's words.
    bool PromptFailed(std::uint32_t number, const std::string& reason);
    // The end of a countdown another program (the service) asked for, when
    // it is no longer there to hear it: carried out as this program's own.
    // Which command it was for is not known, so its line has no sender.
    void CarryOutOrphanedPrompt(PromptOutcome outcome);

    // The last command this engine decided on, for the room survey: what
    // became of it and when it came. Copies of a command change nothing.
    struct CommandRecord {
        SurveyOutcome outcome = SurveyOutcome::None;
        std::chrono::steady_clock::time_point at{};
    };
    CommandRecord LastCommand() const;

    // The system showed that it is shutting down (underWay: a session is
    // ending, the service is told of the shutdown), or that the shutdown it
    // announced was called off. While one is under way a power-off that is
    // slow to finish is not told as not done: the log-off of every session
    // and the services before it may take minutes.
    void ShutdownSeen(bool underWay) { m_shutdownUnderWay = underWay; }

private:
    struct OpenPrompt {
        std::uint32_t number;
        std::uint32_t sender;
        std::vector<std::uint8_t> frame;
    };

    // A command once the host said who can be asked: the countdown, with
    // nobody to ask the power-off, or nothing when another program handles it.
    void ActOnCommand(std::uint32_t sender, const std::vector<std::uint8_t>& frame, const std::string& acceptedText,
                      std::chrono::steady_clock::time_point arrived, AskAnswer answer);
    void PowerOff();
    void PowerOffAnswered(const PowerOffResult& result);
    // The computer is still on kPowerOffDeadline after the system took a power-off.
    void PowerOffNotDone();
    std::optional<OpenPrompt> TakeOpenPrompt(std::uint32_t number);
    // arrived: when the command came, for one that has just been decided on.
    void Record(SurveyOutcome outcome, std::optional<std::chrono::steady_clock::time_point> arrived = std::nullopt);
    // A countdown is open, or about to be.
    bool PromptOpen() const;

    AgentPorts m_ports;
    const CancelRow m_cancelRow;
    PromptGate m_gate;
    mutable std::mutex m_lock; // guards what follows
    std::optional<OpenPrompt> m_open;
    bool m_deciding = false; // between the gate and the host's answer
    std::uint32_t m_lastNumber = 0;
    CommandRecord m_lastCommand;
    std::atomic<bool> m_shutdownUnderWay{false};
};

} // namespace tolvane
