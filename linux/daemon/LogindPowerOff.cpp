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
constexpr std::uint64_t kDeadlineUsec =
    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(kPowerOffDeadline).count());
// The bus's own timeout comes after ours, so that ours decides.
constexpr std::uint64_t kCallTimeoutUsec = kDeadlineUsec + 5ULL * 1000 * 1000;
constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";

} // namespace

LogindPowerOff::LogindPowerOff(sd_event* loop, LogindClient& logind, AuditTrail& audit, SettingsStore& settings)
    : m_loop(loop), m_logind(logind), m_audit(audit), m_settings(settings)
{
}

void LogindPowerOff::PowerOff(std::function<void(const PowerOffResult&)> answered)
{
    // The frame in hand (an immediate power-off), else the one whose
    // countdown ended; CentralIP only if neither is known.
    std::string unit = !m_handling.empty() ? m_handling : m_obeyed;
    if (unit.empty())
        unit = m_settings.Read(SettingKey::CentralIP);
    const std::string wall = FormatText(kWallMessage, unit.c_str());
    m_audit.RecordUtf8(AuditEvent::PowerOff, FormatText(kAuditPowerOff, "PowerOffWithFlags", wall.c_str()));
    // The reason for logind's journal line, sent ahead on the same
    // connection so logind has it first; a logind that refuses it may still
    // power off.
    m_logind.Send("SetWallMessage", "sb", wall.c_str(), 1);

    Request& request = m_requests.emplace_back(this, std::move(answered));
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, kDeadlineUsec, 0, OnRequestDeadline, &request) >= 0)
        request.deadline.reset(timer);
    Call(request, "PowerOffWithFlags");
}

void LogindPowerOff::Call(Request& request, const char* method)
{
    std::string failure;
    const bool withFlags = std::strcmp(method, "PowerOffWithFlags") == 0;
    auto onReply = [this, &request, method](sd_bus_message* reply) { OnReply(request, method, reply); };
    const int result = withFlags ? m_logind.Call(request.call, kLogindManagerPath, kLogindManager, method,
                                                 kCallTimeoutUsec, onReply, failure, "t", std::uint64_t{0})
                                 : m_logind.Call(request.call, kLogindManagerPath, kLogindManager, method,
                                                 kCallTimeoutUsec, onReply, failure, "b", 0);
    if (result >= 0)
        return;
    const std::string reason = FormatText(kAuditBusError, "errno", std::strerror(-result));
    m_audit.RecordUtf8(AuditEvent::PowerOffRefused, std::string(method) + " " + reason);
    Answer(request, {kRefused, Cp936FromUtf8(reason)});
}

void LogindPowerOff::OnReply(Request& request, const char* method, sd_bus_message* reply)
{
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (error == nullptr)
        return Answer(request, {});
    // Older logind (before 248) has only PowerOff.
    if (BusCall::IsError(reply, kUnknownMethod) && std::strcmp(method, "PowerOffWithFlags") == 0)
        return Call(request, "PowerOff");
    const std::string reason = FormatText(kAuditBusError, error->name != nullptr ? error->name : "",
                                          error->message != nullptr ? error->message : "");
    m_audit.RecordUtf8(AuditEvent::PowerOffRefused, std::string(method) + " " + reason);
    Answer(request, {kRefused, Cp936FromUtf8(reason)}); // the engine's rows are code page 936
}

int LogindPowerOff::OnRequestDeadline(sd_event_source*, uint64_t, void* context)
{
    auto* request = static_cast<Request*>(context);
    // Neither taken nor refused; should logind take it later, the computer
    // goes off all the same.
    request->owner->Answer(*request, {0, {}, true});
    return 0;
}

void LogindPowerOff::Answer(Request& request, const PowerOffResult& result)
{
    const std::function<void(const PowerOffResult&)> answered = std::move(request.answered);
    // Forgotten first (its call and timer with it): answered may ask again.
    m_requests.remove_if([&request](const Request& r) { return &r == &request; });
    answered(result);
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
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, kDeadlineUsec, 0, OnDeadline, &watch) < 0) {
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
