#include "AgentEngine.h"

#include "FrameCheck.h"
#include "IpAddress.h"
#include "LogTexts.h"
#include "TextFormat.h"

#include <cstring>
#include <utility>

namespace tolvane {

AgentEngine::AgentEngine(const AgentPorts& ports, CancelRow cancelRow) : m_ports(ports), m_cancelRow(cancelRow) {}

int AgentEngine::HandleFrame(std::uint32_t sender, const std::uint8_t* data, std::size_t length)
{
    std::uint8_t octets[4];
    std::memcpy(octets, &sender, sizeof octets);
    // Settings are read afresh for every frame: a change saved in the
    // settings window applies to the next one.
    const FrameDecision verdict =
        CheckFrameFrom(octets, data, length, [this](SettingKey key) { return m_ports.settings.Read(key); });
    if (verdict.Rejected()) {
        m_ports.log.LogText(verdict.logText);
        m_ports.audit.RecordRefused(static_cast<int>(verdict.verdict), sender, data, length, verdict.logText);
        // Noise is no command: only a frame whose checksum holds counts. Nor
        // does a refused frame hide a countdown that is on from the survey.
        if (verdict.verdict != FrameVerdict::TooShort && verdict.verdict != FrameVerdict::BadChecksum && !PromptOpen())
            Record(SurveyOutcome::Refused, m_ports.clock.Now());
        return -1;
    }

    // Stored before the decision, so it stays even if the prompt is cancelled.
    m_ports.settings.Write(SettingKey::CentralIP, FormatSenderAddress(octets));

    const FrameDecision action = DecidePowerOff(m_ports.settings.Read(SettingKey::AutoShutDown));
    if (action.verdict == FrameVerdict::PowerOffNow) {
        m_ports.log.LogText(action.logText);
        m_ports.audit.RecordFrame(AuditEvent::CommandAccepted, sender, data, length, action.logText);
        Record(SurveyOutcome::PoweredOff, m_ports.clock.Now());
        PowerOff(); // here and now: no window stands in the way
        return 0;
    }

    // The gate first: a copy of a command being prompted for, or just
    // cancelled, is a copy whatever the session looks like now.
    switch (m_gate.Request(m_ports.clock.Now())) {
    case PromptGate::Decision::AlreadyOpen:
        m_ports.log.LogText(kTextAlreadyCountingDown);
        m_ports.audit.RecordFrame(AuditEvent::CopyIgnored, sender, data, length, kTextAlreadyCountingDown);
        return -1;
    case PromptGate::Decision::CopyOfCancelled:
        m_ports.log.LogText(kTextCopyOfCancelled);
        m_ports.audit.RecordFrame(AuditEvent::CopyIgnored, sender, data, length, kTextCopyOfCancelled);
        return -1;
    case PromptGate::Decision::OpenPrompt:
        break;
    }
    // Until the host says whether anyone can be asked, the gate is open:
    // copies are copies, and a refused frame does not hide this command.
    const auto arrived = m_ports.clock.Now();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_deciding = true;
    }
    m_ports.prompts.CanAsk([this, sender, frame = std::vector<std::uint8_t>(data, data + length), text = action.logText,
                            arrived](AskAnswer answer) { ActOnCommand(sender, frame, text, arrived, answer); });
    return 0;
}

void AgentEngine::ActOnCommand(std::uint32_t sender, const std::vector<std::uint8_t>& frame,
                               const std::string& acceptedText, std::chrono::steady_clock::time_point arrived,
                               AskAnswer answer)
{
    const std::uint8_t* data = frame.data();
    const std::size_t length = frame.size();
    // The other program's own gate holds a cancel there, for its copies too;
    // here nothing is left open.
    if (answer.asker == Asker::Elsewhere) {
        m_gate.Closed(false, m_ports.clock.Now());
        const std::string text = FormatText(kTextHandledInSession, static_cast<unsigned>(answer.session));
        m_ports.log.LogText(text);
        m_ports.audit.RecordFrame(AuditEvent::CommandAccepted, sender, data, length, text);
        std::lock_guard<std::mutex> lock(m_lock);
        m_deciding = false;
        return;
    }
    // Nobody could cancel a countdown, so none is shown.
    if (answer.asker == Asker::Nobody) {
        m_gate.Closed(false, m_ports.clock.Now());
        m_ports.log.LogText(kTextNobodyLoggedOn);
        m_ports.audit.RecordFrame(AuditEvent::CommandAccepted, sender, data, length, kTextNobodyLoggedOn);
        Record(SurveyOutcome::PoweredOff, arrived);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_deciding = false;
        }
        PowerOff();
        return;
    }
    m_ports.log.LogText(acceptedText);
    m_ports.audit.RecordFrame(AuditEvent::CommandAccepted, sender, data, length, acceptedText);
    Record(SurveyOutcome::CountingDown, arrived);
    std::uint32_t number = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_deciding = false;
        if (++m_lastNumber == 0)
            m_lastNumber = 1; // 0 names no prompt
        number = m_lastNumber;
        m_open = OpenPrompt{number, sender, frame};
    }
    // Not under the lock: the answer may come before Ask returns.
    m_ports.prompts.Ask(number);
}

std::optional<AgentEngine::OpenPrompt> AgentEngine::TakeOpenPrompt(std::uint32_t number)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open || m_open->number != number)
        return std::nullopt;
    std::optional<OpenPrompt> open = std::move(m_open);
    m_open.reset();
    return open;
}

bool AgentEngine::PromptEnded(std::uint32_t number, PromptOutcome outcome)
{
    const std::optional<OpenPrompt> open = TakeOpenPrompt(number);
    if (!open)
        return false;
    const std::uint8_t* frame = open->frame.data();
    const std::size_t length = open->frame.size();
    Record(outcome == PromptOutcome::Confirmed   ? SurveyOutcome::Confirmed
           : outcome == PromptOutcome::Cancelled ? SurveyOutcome::Cancelled
           : outcome == PromptOutcome::RanOut    ? SurveyOutcome::RanOut
                                                 : SurveyOutcome::NoAnswer);
    switch (outcome) {
    case PromptOutcome::Cancelled:
        if (m_cancelRow == CancelRow::Written)
            m_ports.log.LogText(kTextPromptCancelled);
        m_ports.audit.RecordFrame(AuditEvent::PromptCancelled, open->sender, frame, length, {});
        m_gate.Closed(true, m_ports.clock.Now());
        return true;
    case PromptOutcome::Confirmed:
    case PromptOutcome::RanOut:
        m_ports.audit.RecordFrame(PromptOutcomeEvent(true, outcome == PromptOutcome::RanOut), open->sender, frame,
                                  length, {});
        break;
    case PromptOutcome::NoAnswer:
        // Nobody was there to cancel.
        m_ports.log.LogText(kTextNoAnswer);
        m_ports.audit.RecordFrame(AuditEvent::PromptRanOut, open->sender, frame, length, kTextNoAnswer);
        break;
    }
    m_gate.Closed(false, m_ports.clock.Now());
    m_ports.prompts.RunAside([this] { PowerOff(); });
    return true;
}

bool AgentEngine::PromptFailed(std::uint32_t number, const std::string& reason)
{
    if (!TakeOpenPrompt(number))
        return false;
    Record(SurveyOutcome::PromptFailed);
    m_gate.Closed(false, m_ports.clock.Now());
    m_ports.log.LogText(FormatText(kTextPromptFailed, reason.c_str()));
    return true;
}

void AgentEngine::CarryOutOrphanedPrompt(PromptOutcome outcome)
{
    const bool cancelled = outcome == PromptOutcome::Cancelled;
    m_ports.log.LogText(kTextServiceGonePromptCarriedOut);
    if (cancelled)
        m_ports.log.LogText(kTextPromptCancelled);
    m_ports.audit.Record(PromptOutcomeEvent(!cancelled, outcome == PromptOutcome::RanOut),
                         kTextServiceGonePromptCarriedOut);
    if (!cancelled)
        m_ports.prompts.RunAside([this] { PowerOff(); });
}

bool AgentEngine::PromptOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_deciding || m_open.has_value();
}

void AgentEngine::Record(SurveyOutcome outcome, std::optional<std::chrono::steady_clock::time_point> arrived)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_lastCommand.outcome = outcome;
    if (arrived)
        m_lastCommand.at = *arrived;
}

AgentEngine::CommandRecord AgentEngine::LastCommand() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastCommand;
}

void AgentEngine::PowerOff()
{
    // Only what the system shows after this request counts for it.
    m_shutdownUnderWay = false;
    m_ports.powerOff.PowerOff([this](const PowerOffResult& result) { PowerOffAnswered(result); });
}

void AgentEngine::PowerOffAnswered(const PowerOffResult& result)
{
    if (result.unanswered) {
        // Still on, and nobody knows why: told as a power-off not done.
        Record(SurveyOutcome::NotPoweredOff);
        const std::string text = FormatText(kTextPowerOffUnanswered, static_cast<unsigned>(kPowerOffDeadline.count()));
        m_ports.log.LogText(text);
        m_ports.audit.Record(AuditEvent::PowerOffNotDone, text);
        return;
    }
    if (result.error != 0) {
        m_ports.log.LogText(FormatText(kTextPowerOffRefused, result.reason.c_str()));
        return;
    }
    // Taken is not done: a user may abort it (shutdown /a), a policy may hold it.
    m_ports.powerOff.WatchPowerOff([this] { PowerOffNotDone(); });
}

void AgentEngine::PowerOffNotDone()
{
    if (m_shutdownUnderWay)
        return; // on its way down, only slowly
    Record(SurveyOutcome::NotPoweredOff);
    const std::string text = FormatText(kTextPowerOffNotDone, static_cast<unsigned>(kPowerOffDeadline.count()));
    m_ports.log.LogText(text);
    m_ports.audit.Record(AuditEvent::PowerOffNotDone, text);
}

} // namespace tolvane
