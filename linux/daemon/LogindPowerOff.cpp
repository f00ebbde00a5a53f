#include "LogindPowerOff.h"

#include "AuditTexts.h"
#include "TextFormat.h"
#include "Utf8Text.h"

namespace tolvane {

namespace {

// Any non-zero number tells the engine the system refused; its words are in reason.
constexpr std::uint32_t kRefused = 1;

} // namespace

LogindPowerOff::LogindPowerOff(LogindClient& logind, AuditTrail& audit, SettingsStore& settings)
    : m_logind(logind), m_audit(audit), m_settings(settings)
{
}

PowerOffResult LogindPowerOff::PowerOff()
{
    // The engine stored the sender as CentralIP before it decided.
    const std::string unit = m_settings.Read(SettingKey::CentralIP);
    const std::string wall = FormatText(kWallMessage, unit.c_str());
    m_audit.RecordUtf8(AuditEvent::PowerOff, FormatText(kAuditPowerOff, "PowerOffWithFlags", wall.c_str()));
    const BusOutcome outcome = m_logind.PowerOff(wall);
    if (outcome.ok)
        return {};
    const std::string reason = FormatText(kAuditBusError, outcome.errorName.c_str(), outcome.errorMessage.c_str());
    m_audit.RecordUtf8(AuditEvent::PowerOffRefused, outcome.method + " " + reason);
    return {kRefused, Cp936FromUtf8(reason)}; // the engine's rows are code page 936
}

} // namespace tolvane
