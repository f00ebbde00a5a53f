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

LogindPowerOff::LogindPowerOff(sd_event* loop, LogindClient& logind, AuditTrail& audit, SettingsStore& settings)
    : m_loop(loop), m_logind(logind), m_audit(audit), m_settings(settings)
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

void LogindPowerOff::WatchPowerOff(std::function<void()> stillOn)
{
    Watch& watch = m_watches.emplace_back(Watch{this, std::move(stillOn), nullptr});
    sd_event_source* timer = nullptr;
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(kPowerOffDeadline).count();
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, static_cast<std::uint64_t>(usec), 0, OnDeadline,
                                   &watch) < 0) {
        m_watches.pop_back();
        return;
    }
    watch.timer.reset(timer);
}

int LogindPowerOff::OnDeadline(sd_event_source*, uint64_t, void* context)
{
    auto* watch = static_cast<Watch*>(context);
    LogindPowerOff* owner = watch->owner;
    const std::function<void()> stillOn = std::move(watch->stillOn);
    owner->m_watches.remove_if([watch](const Watch& w) { return &w == watch; });
    stillOn();
    return 0;
}

} // namespace tolvane
