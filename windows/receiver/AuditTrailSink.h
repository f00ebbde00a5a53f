// The engine's audit events, into the program's audit trail, Audit().
#pragma once

#include "AgentPorts.h"

namespace tolvane {

class AuditTrailSink : public AuditSink {
public:
    void Record(AuditEvent event, const std::string& details) override;
    void RecordFrame(AuditEvent event, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                     const std::string& details) override;
    void RecordRefused(int verdict, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                       const std::string& verdictText) override;
};

} // namespace tolvane
