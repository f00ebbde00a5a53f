// The journal's MESSAGE_ID of each audit event, the counterpart of the Event
// Log ids on Windows: fixed once released, since admins filter by them and
// linux/packaging/tolvane.catalog explains each one (journalctl -x).
#pragma once

#include "AuditEvent.h"

#include <syslog.h>

#include <span>

namespace tolvane {

struct JournalId {
    AuditEvent event;
    const char* id; // 128 bits as 32 lower-case hex digits
    int priority;   // syslog level, as the Event Log level on Windows
};

inline constexpr JournalId kJournalIds[] = {
    {AuditEvent::Started, "cd990fe6dad8404aaeb810cf0c213bd4", LOG_INFO},
    {AuditEvent::Exited, "9c0d0183c0344bb78b139c615282a105", LOG_INFO},
    {AuditEvent::Listening, "f9f43004a3f8445f93ee3154f2d65b14", LOG_INFO},
    {AuditEvent::ListenFailed, "d677692f2aec4f72a8a7988f1f1d06db", LOG_ERR},
    {AuditEvent::ListenRetry, "d1048fe6dffa48f090d46b1803af1260", LOG_NOTICE},
    {AuditEvent::InterfaceJoined, "0ac55d473785493ab8bc4b72254abb74", LOG_INFO},
    {AuditEvent::CommandAccepted, "7f3f663f48d647f1b71678871a86d50c", LOG_NOTICE},
    {AuditEvent::CopyIgnored, "e21b2c776f214a2090f2555e8d997295", LOG_INFO},
    {AuditEvent::Refused, "e4a952836bf842ff87874ce84f380548", LOG_INFO},
    {AuditEvent::PromptConfirmed, "08975477b9e446598d21182759ba0e82", LOG_NOTICE},
    {AuditEvent::PromptCancelled, "15ea7465a1fe428b9856a470071ce292", LOG_WARNING},
    {AuditEvent::PromptRanOut, "52f6733d764f49e39ca6c4e2af68a87e", LOG_NOTICE},
    {AuditEvent::PowerOff, "fb690637f89c41e28efe213c4c98e011", LOG_NOTICE},
    {AuditEvent::PowerOffRefused, "faf838b89edb45349ccac48be2611579", LOG_ERR},
    {AuditEvent::SettingsSaved, "8cdd1faf77cb44b9b59fc2f233980f22", LOG_INFO},
    {AuditEvent::AuditFileFailed, "3c3c16b0d384449c87dac22e4241f726", LOG_WARNING},
    {AuditEvent::ServiceStarted, "d67c61b4f6bd4dd1abdda9b0e9b766cd", LOG_INFO},
    {AuditEvent::ServiceStopped, "1d383464ca814cb5bebd91fb50be104c", LOG_WARNING},
    {AuditEvent::PipeTaken, "6dd45a95e4f44cdebdde53d9bc0f89bd", LOG_ERR},
    {AuditEvent::PipeRegained, "170c121f8427457cb3921128f8b5c2f3", LOG_INFO},
    {AuditEvent::AuditFileRestored, "c8aa5775ce2241d1bea04f94eb4357c9", LOG_INFO},
    {AuditEvent::SettingsWriteFailed, "2dca1f5505ae43389a35a8ce9ea8fb6e", LOG_WARNING},
    {AuditEvent::PowerOffNotDone, "1bd163f8cd8c41febe179935e3b717f6", LOG_ERR},
    {AuditEvent::SettingsReadFailed, "5b0e8f3c27d94a6e9c1f4d2a7e8b6c31", LOG_ERR},
    {AuditEvent::SessionQueryFailed, "9bbb95a27aa848729dfb645a7a8394a7", LOG_ERR},
};

inline const JournalId& JournalIdOf(AuditEvent event)
{
    for (const JournalId& row : kJournalIds)
        if (row.event == event)
            return row;
    return kJournalIds[0]; // every event has a row; the unit test checks it
}

} // namespace tolvane
