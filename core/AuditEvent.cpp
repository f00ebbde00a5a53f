#include "AuditEvent.h"

namespace tolvane {

const char* AuditEventName(AuditEvent event)
{
    switch (event) {
    case AuditEvent::Started:
        return "start";
    case AuditEvent::Exited:
        return "exit";
    case AuditEvent::Listening:
        return "listening";
    case AuditEvent::ListenFailed:
        return "listen-failed";
    case AuditEvent::ListenRetry:
        return "listen-retry";
    case AuditEvent::InterfaceJoined:
        return "interface-joined";
    case AuditEvent::CommandAccepted:
        return "command";
    case AuditEvent::CopyIgnored:
        return "copy-ignored";
    case AuditEvent::Refused:
        return "refused";
    case AuditEvent::PromptConfirmed:
        return "prompt-confirmed";
    case AuditEvent::PromptCancelled:
        return "prompt-cancelled";
    case AuditEvent::PromptRanOut:
        return "prompt-ran-out";
    case AuditEvent::PowerOff:
        return "power-off";
    case AuditEvent::PowerOffRefused:
        return "power-off-refused";
    case AuditEvent::SettingsSaved:
        return "settings";
    case AuditEvent::AuditFileFailed:
        return "audit-file-failed";
    case AuditEvent::ServiceStarted:
        return "service-start";
    case AuditEvent::ServiceStopped:
        return "service-stop";
    case AuditEvent::PipeTaken:
        return "pipe-taken";
    case AuditEvent::PipeRegained:
        return "pipe-regained";
    case AuditEvent::AuditFileRestored:
        return "audit-file-restored";
    case AuditEvent::SettingsWriteFailed:
        return "settings-write-failed";
    case AuditEvent::PowerOffNotDone:
        return "power-off-not-done";
    case AuditEvent::SettingsReadFailed:
        return "settings-read-failed";
    case AuditEvent::SessionQueryFailed:
        return "session-query-failed";
    }
    return "unknown";
}

AuditEvent PromptOutcomeEvent(bool confirmed, bool ranOut)
{
    if (!confirmed)
        return AuditEvent::PromptCancelled;
    return ranOut ? AuditEvent::PromptRanOut : AuditEvent::PromptConfirmed;
}

} // namespace tolvane
