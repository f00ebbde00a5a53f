// The service's audit trail: each event a line of Tolvane.log (UTF-8, the
// cells of the Windows file) and an entry in the journal with its MESSAGE_ID
// (JournalIds.h). Refused datagrams are coalesced as on Windows. The engine's
// texts arrive in code page 936 and are converted to UTF-8 only for a line
// that is written.
#pragma once

#include "AgentPorts.h"
#include "AuditBacklog.h"
#include "AuditFile.h"
#include "AuditLine.h"
#include "FrameCheck.h"
#include "RefusalCoalescer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

class AuditTrail : public AuditSink {
public:
    explicit AuditTrail(AuditFile file);

    // The engine's port: details in code page 936.
    void Record(AuditEvent event, const std::string& details) override;
    void RecordFrame(AuditEvent event, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                     const std::string& details) override;
    void RecordRefused(int verdict, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                       const std::string& verdictText) override;

    // The service's own events: details in UTF-8. PowerOff, and the stop,
    // first write the refusals held back; PowerOff is synced to the disk
    // before this returns.
    void RecordUtf8(AuditEvent event, const std::string& details);
    // The start line: version, file and cap.
    void RecordStart(const std::string& version);
    // The refusal counts whose minute has passed, and the lines held while
    // the file could not be written (from a timer). The journal has every
    // line meanwhile.
    void WriteDueRefusals();

private:
    void Submit(const AuditRecord& record);
    void Write(const std::vector<AuditRecord>& records, bool sync);
    AuditRecord RefusalRecord(const RefusalCoalescer::Summary& summary) const;
    static void SendToJournal(const AuditRecord& record);
    // The sender's dotted address, kept for the next datagram from it.
    const std::string& SenderText(std::uint32_t sender);
    // The frame's identity as a line shows it, kept likewise.
    const std::string& IdentityText(const std::uint8_t* data, std::size_t length);

    AuditFile m_file;
    std::uint64_t m_linesCutTold = 0; // the file's cut lines already told as lost
    RefusalCoalescer m_refusals;
    AuditBacklog m_backlog;
    std::uint32_t m_sender = 0;
    std::string m_senderText;
    bool m_identityKnown = false;
    bool m_identityWhole = false;
    std::array<std::uint8_t, kIdentityLength> m_identityBytes{};
    std::string m_identityText;
};

} // namespace tolvane
