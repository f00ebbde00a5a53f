// The audit trail: Tolvane.log in the folder of Config.ini, one line per event,
// kept across power-offs; the events that matter also go to the Windows Event
// Log. Every part of the program records through the one instance, Audit().
// Safe to call from any thread; a failure to write never stops the caller.
#pragma once

#include "AuditBacklog.h"
#include "AuditEvent.h"
#include "AuditLine.h"
#include "RefusalCoalescer.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

class EventLogReporter;

class CAuditLog {
public:
    // path: the file; when a line would take it past cap bytes it is renamed to
    // path + ".1" (replacing the older one) and a new file begins. reporter may
    // be null: then nothing goes to the Event Log.
    CAuditLog(std::string path, std::uint64_t cap, const EventLogReporter* reporter);
    CAuditLog(const CAuditLog&) = delete;
    CAuditLog& operator=(const CAuditLog&) = delete;

    // The log window that gets the notices about an unwritable file (once per
    // outage, and its end); notices due before it existed are given now.
    void SetLogWindow(HWND hWndLog);

    // An event without a sender. Exited and PowerOff first write the refusals
    // held back; PowerOff is flushed to the disk before it returns, so the
    // trail survives a forced power-off.
    void Record(AuditEvent event, const std::string& details = {});
    // An event about a datagram: its sender (network byte order) and identity.
    void RecordFrame(AuditEvent event, DWORD sender, const BYTE* data, int length, const std::string& details = {});
    // A refused datagram, coalesced: at most one line per sender and verdict
    // per minute, with a count.
    void RecordRefused(int verdict, DWORD sender, const BYTE* data, int length, const std::string& verdictText);
    // An event about a failure: what failed and the system's words for error.
    void RecordError(AuditEvent event, DWORD error, const std::string& what);

    // The start line: version, file and cap.
    void RecordStart();
    // Listening on port (error 0), or failing to with error.
    void RecordListen(const char* port, const char* group, DWORD error);
    // The power-off request with its flags' reason code, and the frame
    // obeyed (sender 0 and no data when it is not known).
    void RecordPowerOff(DWORD reason, DWORD sender = 0, const BYTE* data = nullptr, int length = 0);
    // The settings form was saved: the keys that changed since before.
    void RecordSettingsSaved(const SettingValues& before);

    // Writes the refusal counts whose minute has passed, and the lines held
    // while the file could not be written. The receive thread calls it every
    // kDueCheckMs: no thread of the audit's own stays awake for it.
    void WriteDueRefusals();
    static constexpr ULONGLONG kDueCheckMs = 10 * 1000; // counts appear at most this long after their minute

    // Off while the service writes the file for this computer: a tray
    // program connected to it only reports to the Event Log.
    void SetFileWriting(bool enabled) { m_bFileWriting = enabled; }

    const std::string& Path() const { return m_path; }

    // Lines kept in memory while the file cannot be written (another program
    // holds it without write sharing); further lines are counted as lost.
    static constexpr std::size_t kMaxHeldLines = AuditBacklog::kMaxHeldLines;

private:
    // Writes the lines held and then these, in order; while the file cannot be
    // written they are held. Returns the notices for the log window: the
    // start of an outage, its end. Called with m_lock held.
    std::vector<std::string> Append(const std::vector<AuditRecord>& records, bool flush);
    // Writes lines from the front, taking each one written off; the error
    // that stopped it, or 0.
    DWORD WriteLines(std::deque<std::string>& lines, bool flush);
    AuditRecord RefusalRecord(const RefusalCoalescer::Summary& summary) const;
    void Submit(const AuditRecord& record);
    // Outside m_lock: the log window's thread may be waiting for it.
    void Notify(const std::vector<std::string>& notices);

    const std::string m_path;
    const std::uint64_t m_cap;
    const EventLogReporter* m_reporter;
    std::mutex m_lock;
    RefusalCoalescer m_refusals;
    AuditBacklog m_backlog; // lines not written yet, and the outage they tell of
    std::atomic<bool> m_bFileWriting{true};
    HWND m_hWndLog = nullptr;
    std::vector<std::string> m_pendingNotices; // notices that found no log window yet
};

// The program's audit trail: Tolvane.log beside Config.ini, capped by the
// setting [AUDIT] MaxBytes (1 MiB when absent). Made on first use and never
// destroyed, because the receiver thread may still record while the process
// ends; that thread also writes the held-back refusal counts when due.
CAuditLog& Audit();

// The exe's product version, e.g. "1.0.0.0"; "?" when it has none.
std::string ProgramVersion();

// The form's keys and their values in Config.ini, to compare before and after a save.
SettingValues ReadFormSettings();

} // namespace tolvane
