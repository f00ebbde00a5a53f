#include "LogindPowerOff.h"

#include "AuditTexts.h"
#include "IpAddress.h"
#include "TextFormat.h"
#include "Utf8Text.h"

#include <cstring>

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
    // The frame in hand (an immediate power-off), else the one whose
    // countdown ended; CentralIP only if neither is known.
    std::string unit = !m_handling.empty() ? m_handling : m_obeyed;
    if (unit.empty())
        unit = m_settings.Read(SettingKey::CentralIP);
    const std::string wall = FormatText(kWallMessage, unit.c_str());
    m_audit.RecordUtf8(AuditEvent::PowerOff, FormatText(kAuditPowerOff, "PowerOffWithFlags", wall.c_str()));
    const BusOutcome outcome = m_logind.PowerOff(wall);
    if (outcome.ok)
        return {};
    const std::string reason = FormatText(kAuditBusError, outcome.errorName.c_str(), outcome.errorMessage.c_str());
    m_audit.RecordUtf8(AuditEvent::PowerOffRefused, outcome.method + " " + reason);
    return {kRefused, Cp936FromUtf8(reason)}; // the engine's rows are code page 936
}

void LogindPowerOff::Handling(std::uint32_t sender)
{
    std::uint8_t octets[4];
    std::memcpy(octets, &sender, sizeof octets);
    m_handling = FormatSenderAddress(octets);
}

void LogindPowerOff::Handled(bool obeyed)
{
    if (obeyed)
        m_obeyed = m_handling;
    m_handling.clear();
}

} // namespace tolvane
