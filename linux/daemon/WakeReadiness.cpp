#include "WakeReadiness.h"

#include "AuditTexts.h"
#include "TextFormat.h"

#include <cerrno>
#include <cstring>

namespace tolvane {

namespace {

SurveyAdapter Readiness(int error, const WolState& state)
{
    SurveyAdapter adapter;
    auto set = [&adapter](SurveyWake wake, SurveyWakeReason reason) {
        adapter.wake = wake;
        adapter.reason = static_cast<std::uint8_t>(reason);
    };
    // A driver without wake support has no answer to the ioctl at all.
    if (error == EOPNOTSUPP)
        set(SurveyWake::Unsupported, SurveyWakeReason::NoWake);
    else if (error != 0)
        set(SurveyWake::Unknown, SurveyWakeReason::QueryFailed);
    else if (state.supported == 0)
        set(SurveyWake::Unsupported, SurveyWakeReason::NoWake);
    else if ((state.supported & kWakeMagicBit) == 0)
        set(SurveyWake::Unsupported, SurveyWakeReason::NoMagicPacket);
    else if ((state.enabled & kWakeMagicBit) == 0)
        set(SurveyWake::Off, SurveyWakeReason::MagicOff);
    else
        set(SurveyWake::Ready, SurveyWakeReason::None);
    return adapter;
}

} // namespace

SurveyAdapter WakeReadiness::Describe(const std::string& interfaceName)
{
    WolState state;
    const int error = m_port.GetWol(interfaceName, state);
    SurveyAdapter adapter = Readiness(error, state);
    if (adapter.wake == SurveyWake::Off && m_failed.count(interfaceName) != 0)
        adapter.reason = static_cast<std::uint8_t>(SurveyWakeReason::TurnOnFailed);
    adapter.name = interfaceName;
    SurveyMac mac{};
    if (m_port.HardwareAddress(interfaceName, mac) == 0)
        adapter.mac = mac;
    return adapter;
}

WakeReadiness::TurnOnResult WakeReadiness::TurnOn(const std::string& interfaceName, int& error)
{
    WolState state;
    error = m_port.GetWol(interfaceName, state);
    const SurveyAdapter before = Readiness(error, state);
    if (before.wake == SurveyWake::Unsupported) {
        error = 0;
        return TurnOnResult::Unsupported;
    }
    if (before.wake == SurveyWake::Ready) {
        m_failed.erase(interfaceName);
        return TurnOnResult::AlreadyOn;
    }
    if (error == 0)
        error = m_port.SetWol(interfaceName, state.enabled | kWakeMagicBit);
    // What the driver took, not what was asked: some take the call and keep their setting.
    if (error == 0 && m_port.GetWol(interfaceName, state) == 0 && (state.enabled & kWakeMagicBit) == 0)
        error = EIO;
    if (error != 0) {
        m_failed.insert(interfaceName);
        return TurnOnResult::Failed;
    }
    m_failed.erase(interfaceName);
    return TurnOnResult::TurnedOn;
}

std::string WakeTurnOnLine(WakeReadiness& wake, const std::string& interfaceName)
{
    int error = 0;
    switch (wake.TurnOn(interfaceName, error)) {
    case WakeReadiness::TurnOnResult::AlreadyOn:
        return {};
    case WakeReadiness::TurnOnResult::TurnedOn:
        return FormatText(kWakeTurnedOn, interfaceName.c_str());
    case WakeReadiness::TurnOnResult::Unsupported:
        return FormatText(kWakeUnsupported, interfaceName.c_str());
    case WakeReadiness::TurnOnResult::Failed:
        break;
    }
    const std::string why = error == EPERM ? kWakeNoRight : std::strerror(error);
    return FormatText(kWakeTurnOnFailed, interfaceName.c_str(), why.c_str());
}

} // namespace tolvane
