#include "AuditTrailSink.h"

#include "AuditLog.h"

namespace tolvane {

void AuditTrailSink::Record(AuditEvent event, const std::string& details)
{
    Audit().Record(event, details);
}

void AuditTrailSink::RecordFrame(AuditEvent event, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                                 const std::string& details)
{
    Audit().RecordFrame(event, sender, data, static_cast<int>(length), details);
}

void AuditTrailSink::RecordRefused(int verdict, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                                   const std::string& verdictText)
{
    Audit().RecordRefused(verdict, sender, data, static_cast<int>(length), verdictText);
}

} // namespace tolvane
