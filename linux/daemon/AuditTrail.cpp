#include "AuditTrail.h"

#include "AuditTexts.h"
#include "IpAddress.h"
#include "JournalIds.h"
#include "TextFormat.h"
#include "Utf8Text.h"

#include <systemd/sd-journal.h>

#include <array>
#include <cstring>
#include <ctime>
#include <time.h>
#include <utility>

namespace tolvane {

namespace {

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
    // The verdict stays in code page 936 until a line is written: most
    // refusals of a flood are only counted.
    const auto summary =
        m_refusals.Offer(SenderText(sender), verdict, IdentityText(data, length), verdictText, MonotonicMs());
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
    if (!records.empty() || !m_backlog.Empty())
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
    std::vector<std::string> lines;
    for (const AuditRecord& record : records) {
        SendToJournal(record);
        lines.push_back(BuildAuditLine(record));
    }
    const auto writer = [this](std::deque<std::string>& held, bool flush) {
        return static_cast<std::uint32_t>(m_file.Append(held, flush));
    };
    const auto restoredLine = [this](std::size_t held, std::uint64_t lost) {
        // A line is cut only by a write that failed: every cut since the
        // last restored line was in this outage, and that line is lost too.
        lost += m_file.LinesCut() - m_linesCutTold;
        m_linesCutTold = m_file.LinesCut();
        const AuditRecord restored{std::time(nullptr),
                                   AuditEvent::AuditFileRestored,
                                   {},
                                   {},
                                   FormatText(kAuditFileRestored, m_file.Path().c_str(), std::to_string(held).c_str(),
                                              std::to_string(lost).c_str())};
        SendToJournal(restored);
        return BuildAuditLine(restored);
    };
    const AuditBacklog::Result result = m_backlog.Write(lines, sync, writer, restoredLine);
    // Told once per outage, in the journal: the file is what failed.
    if (result.outageBegan)
        SendToJournal(AuditRecord{
            std::time(nullptr),
            AuditEvent::AuditFileFailed,
            {},
            {},
            FormatText(kAuditFileFailed, m_file.Path().c_str(), std::strerror(static_cast<int>(result.error)))});
}

AuditRecord AuditTrail::RefusalRecord(const RefusalCoalescer::Summary& summary) const
{
    const std::string sender = summary.key.sender.empty() ? kAuditOtherSenders : summary.key.sender;
    const std::string details = Utf8FromCp936(summary.details);
    return AuditRecord{std::time(nullptr), AuditEvent::Refused, sender, summary.identity,
                       FormatText(kAuditRefusedCount, details.c_str(), std::to_string(summary.count).c_str())};
}

const std::string& AuditTrail::SenderText(std::uint32_t sender)
{
    // A flood comes mostly from one sender: its address is written out once.
    if (m_senderText.empty() || sender != m_sender) {
        std::uint8_t octets[4];
        std::memcpy(octets, &sender, sizeof octets);
        m_sender = sender;
        m_senderText = FormatSenderAddress(octets);
    }
    return m_senderText;
}

const std::string& AuditTrail::IdentityText(const std::uint8_t* data, std::size_t length)
{
    // Likewise its frames, mostly the same identity over and over.
    std::array<std::uint8_t, kIdentityLength> bytes{};
    const bool whole = data != nullptr && length >= kIdentityOffset + kIdentityLength;
    if (whole)
        std::memcpy(bytes.data(), data + kIdentityOffset, bytes.size());
    if (!m_identityKnown || whole != m_identityWhole || bytes != m_identityBytes) {
        m_identityKnown = true;
        m_identityWhole = whole;
        m_identityBytes = bytes;
        m_identityText = FrameIdentityText(data, length);
    }
    return m_identityText;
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
