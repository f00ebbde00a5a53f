#include "EventLogReporter.h"

#include "SystemNames.h"
#include "TolvaneEvents.h" // made by windmc from resources/TolvaneEvents.mc

namespace tolvane {

namespace {

struct EventLogEntry {
    AuditEvent event;
    DWORD messageId;
    WORD type;
};

// Accepted commands, power-offs and their refusals, prompt outcomes and the
// listening state: what tells an admin why a PC did or did not power off.
constexpr EventLogEntry kEventLogEntries[] = {
    {AuditEvent::Listening, MSG_LISTENING, EVENTLOG_INFORMATION_TYPE},
    {AuditEvent::ListenFailed, MSG_LISTEN_FAILED, EVENTLOG_ERROR_TYPE},
    {AuditEvent::CommandAccepted, MSG_COMMAND, EVENTLOG_INFORMATION_TYPE},
    {AuditEvent::PromptConfirmed, MSG_PROMPT_CONFIRMED, EVENTLOG_INFORMATION_TYPE},
    {AuditEvent::PromptCancelled, MSG_PROMPT_CANCELLED, EVENTLOG_WARNING_TYPE},
    {AuditEvent::PromptRanOut, MSG_PROMPT_RAN_OUT, EVENTLOG_INFORMATION_TYPE},
    {AuditEvent::PowerOff, MSG_POWER_OFF, EVENTLOG_INFORMATION_TYPE},
    {AuditEvent::PowerOffRefused, MSG_POWER_OFF_REFUSED, EVENTLOG_ERROR_TYPE},
    {AuditEvent::PowerOffNotDone, MSG_POWER_OFF_NOT_DONE, EVENTLOG_ERROR_TYPE},
    {AuditEvent::AuditFileFailed, MSG_AUDIT_FILE_FAILED, EVENTLOG_WARNING_TYPE},
    {AuditEvent::ServiceStarted, MSG_SERVICE_STARTED, EVENTLOG_INFORMATION_TYPE},
    {AuditEvent::ServiceStopped, MSG_SERVICE_STOPPED, EVENTLOG_WARNING_TYPE},
    {AuditEvent::PipeTaken, MSG_PIPE_TAKEN, EVENTLOG_ERROR_TYPE},
    {AuditEvent::PipeRegained, MSG_PIPE_REGAINED, EVENTLOG_INFORMATION_TYPE},
    {AuditEvent::SettingsWriteFailed, MSG_SETTINGS_WRITE_FAILED, EVENTLOG_WARNING_TYPE},
    {AuditEvent::SettingsReadFailed, MSG_SETTINGS_READ_FAILED, EVENTLOG_ERROR_TYPE},
    {AuditEvent::SessionQueryFailed, MSG_SESSION_QUERY_FAILED, EVENTLOG_ERROR_TYPE},
};

} // namespace

EventLogReporter::EventLogReporter() : m_source(::RegisterEventSourceA(nullptr, kEventSourceName)) {}

bool EventLogReporter::Lookup(AuditEvent event, DWORD& messageId, WORD& type)
{
    for (const auto& entry : kEventLogEntries) {
        if (entry.event == event) {
            messageId = entry.messageId;
            type = entry.type;
            return true;
        }
    }
    return false;
}

bool EventLogReporter::Report(AuditEvent event, const std::string& sender, const std::string& identity,
                              const std::string& details) const
{
    DWORD messageId = 0;
    WORD type = 0;
    if (!m_source || !Lookup(event, messageId, type))
        return false;
    const char* strings[] = {sender.c_str(), identity.c_str(), details.c_str()};
    return ::ReportEventA(m_source.Get(), type, 0, messageId, nullptr, 3, 0, strings, nullptr) != FALSE;
}

} // namespace tolvane
