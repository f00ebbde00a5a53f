// The events the audit trail records. Each has a fixed name, the event cell of
// its line in Tolvane.log; the names are for admins and scripts to search, so
// they never change once released.
#pragma once

namespace tolvane {

enum class AuditEvent {
    Started,         // the program started; details: its version
    Exited,          // the program ended through Exit
    Listening,       // the receiver listens (also again after a failure)
    ListenFailed,    // the receiver could not listen; details: the system's error
    ListenRetry,     // the receiver tries again to listen
    InterfaceJoined, // the group was joined on one more interface
    CommandAccepted, // a shutdown command passed every check; details: what follows
    CopyIgnored,     // a copy of a command that is already being handled
    Refused,         // datagrams refused, coalesced; details: the verdict and a count
    PromptConfirmed, // the user pressed the prompt's shut-down button
    PromptCancelled, // the user cancelled the prompt
    PromptRanOut,    // the prompt's countdown ran out
    PowerOff,        // the system was asked to power off
    PowerOffRefused, // the system refused to power off; details: its error
    SettingsSaved,   // the settings form was saved; details: the keys that changed
    AuditFileFailed, // Tolvane.log could not be written (Event Log and log window only)
    ServiceStarted,  // the service runs; details: its version
    ServiceStopped,  // the service manager stopped the service
    PipeTaken,       // the service cannot make its pipe (another program holds the name); details: the error
    PipeRegained,    // the service made its pipe after all
    // Tolvane.log can be written again; details: the lines held and lost
    AuditFileRestored,
    // Config.ini could not be written (the service on Linux): once per
    // outage; details: the file and the system's words
    SettingsWriteFailed,
    // the system took a power-off request and the computer was still on a
    // while later: someone aborted it, or a policy stopped it
    PowerOffNotDone,
    // Config.ini is there but could not be read; the last settings read stand
    // in until it reads again. details: the file and the system's error
    SettingsReadFailed,
    // the service had a tray to ask, but the system could not say in which
    // session it runs: the command powers off without a countdown. details:
    // the system's words. Once per command, as each failure decides one.
    SessionQueryFailed,
};

// The event cell: a short lower-case name, e.g. "command".
const char* AuditEventName(AuditEvent event);

// The event for a prompt that ended: confirmed when it ended with OK before
// its countdown ran out.
AuditEvent PromptOutcomeEvent(bool confirmed, bool ranOut);

} // namespace tolvane
