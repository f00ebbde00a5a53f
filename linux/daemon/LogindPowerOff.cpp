#include "LogindPowerOff.h"

#include "AuditTexts.h"
#include "TextFormat.h"
#include "Utf8Text.h"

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
