#include "AuditTrail.h"

#include "AuditTexts.h"
#include "IpAddress.h"
#include "JournalIds.h"
#include "TextFormat.h"
#include "Utf8Text.h"

#include <systemd/sd-journal.h>

#include <cstring>
#include <ctime>
#include <time.h>
#include <utility>

namespace tolvane {

namespace {

std::string SenderText(std::uint32_t sender)
{
    std::uint8_t octets[4];
    std::memcpy(octets, &sender, sizeof octets);
    return FormatSenderAddress(octets);
}

std::uint64_t MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

} // namespace

AuditTrail::AuditTrail(AuditFile file) : m_file(std::move(file)) {}

void AuditTrail::Record(AuditEvent event, const std::string& details)
{
    RecordUtf8(event, Utf8FromCp936(details));
}

void AuditTrail::RecordFrame(AuditEvent event, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                             const std::string& details)
{
    Submit(AuditRecord{std::time(nullptr), event, SenderText(sender), FrameIdentityText(data, length),
                       Utf8FromCp936(details)});
}

void AuditTrail::RecordRefused(int verdict, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                               const std::string& verdictText)
{
    const auto summary = m_refusals.Offer(SenderText(sender), verdict, FrameIdentityText(data, length),
                                          Utf8FromCp936(verdictText), MonotonicMs());
    if (summary)
        Submit(RefusalRecord(*summary));
}

void AuditTrail::RecordUtf8(AuditEvent event, const std::string& details)
{
    Submit(AuditRecord{std::time(nullptr), event, {}, {}, details});
}

void AuditTrail::RecordStart(const std::string& version)
{
    RecordUtf8(AuditEvent::Started,
               FormatText(kAuditStarted, version.c_str(), m_file.Path().c_str(), std::to_string(m_file.Cap()).c_str()));
}

void AuditTrail::WriteDueRefusals()
{
    std::vector<AuditRecord> records;
    for (const auto& summary : m_refusals.TakeDue(MonotonicMs()))
        records.push_back(RefusalRecord(summary));
    // Also a retry for lines held while the file could not be written.
    if (!records.empty() || !m_held.empty())
        Write(records, false);
}

void AuditTrail::Submit(const AuditRecord& record)
{
    const bool closing = record.event == AuditEvent::PowerOff || record.event == AuditEvent::ServiceStopped;
    std::vector<AuditRecord> records;
    if (closing) {
        for (const auto& summary : m_refusals.TakeAll(MonotonicMs()))
            records.push_back(RefusalRecord(summary));
    }
    records.push_back(record);
    Write(records, record.event == AuditEvent::PowerOff);
}

void AuditTrail::Write(const std::vector<AuditRecord>& records, bool sync)
{
    int error = 0;
    if (m_outage) {
        const std::size_t held = m_held.size();
        error = m_file.Append(m_held, false);
        if (error == 0) {
            // The end of the outage: a line right after the ones it held.
            m_outage = false;
            const AuditRecord restored{std::time(nullptr),
                                       AuditEvent::AuditFileRestored,
                                       {},
                                       {},
                                       FormatText(kAuditFileRestored, m_file.Path().c_str(),
                                                  std::to_string(held).c_str(), std::to_string(m_outageLost).c_str())};
            SendToJournal(restored);
            m_held.push_back(BuildAuditLine(restored));
        }
    }
    for (const AuditRecord& record : records) {
        SendToJournal(record);
        m_held.push_back(BuildAuditLine(record));
    }
    if (error == 0)
        error = m_file.Append(m_held, sync);
    if (error == 0)
        return;
    if (!m_outage) {
        // Told once per outage.
        m_outage = true;
        m_outageLost = 0;
        SendToJournal(AuditRecord{std::time(nullptr),
                                  AuditEvent::AuditFileFailed,
                                  {},
                                  {},
                                  FormatText(kAuditFileFailed, m_file.Path().c_str(), std::strerror(error))});
    }
    // The oldest lines stay, so the lost ones are just before the end line.
    while (m_held.size() > kMaxHeldLines) {
        m_held.pop_back();
        ++m_outageLost;
    }
}

AuditRecord AuditTrail::RefusalRecord(const RefusalCoalescer::Summary& summary) const
{
    const std::string sender = summary.key.sender.empty() ? kAuditOtherSenders : summary.key.sender;
    return AuditRecord{std::time(nullptr), AuditEvent::Refused, sender, summary.identity,
                       FormatText(kAuditRefusedCount, summary.details.c_str(), std::to_string(summary.count).c_str())};
}

void AuditTrail::SendToJournal(const AuditRecord& record)
{
    const JournalId& id = JournalIdOf(record.event);
    const char* name = AuditEventName(record.event);
    std::string message = name;
    if (!record.sender.empty())
        message += " " + record.sender;
    if (!record.identity.empty())
        message += " " + record.identity;
    if (!record.details.empty())
        message += ": " + record.details;
    // Without a journal (a test, a container) this fails quietly: the file has the line.
    sd_journal_send("MESSAGE=%s", message.c_str(), "MESSAGE_ID=%s", id.id, "PRIORITY=%i", id.priority,
                    "TOLVANE_EVENT=%s", name, "TOLVANE_SENDER=%s", record.sender.c_str(), "TOLVANE_IDENTITY=%s",
                    record.identity.c_str(), "TOLVANE_DETAILS=%s", record.details.c_str(), nullptr);
}

} // namespace tolvane
