// The Windows Event Log: the events that matter to an admin go to the
// Application log under the source "Tolvane", with the texts of the message
// table built into this exe (resources/TolvaneEvents.mc).
#pragma once

#include "AuditEvent.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <string>

namespace tolvane {

class EventLogReporter {
public:
    // Opens the source; the Event Log takes events also when the source was
    // never registered.
    EventLogReporter();

    // Reports the event if the Event Log carries it, with the insertion strings
    // %1 sender, %2 identity, %3 details. False when it does not carry it or the
    // call failed.
    bool Report(AuditEvent event, const std::string& sender, const std::string& identity,
                const std::string& details) const;

    // The message id (with its severity bits) and the event type of an event;
    // false for events that go to the audit file only.
    static bool Lookup(AuditEvent event, DWORD& messageId, WORD& type);

private:
    UniqueEventSource m_source;
};

} // namespace tolvane
