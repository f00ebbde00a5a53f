#include "AdapterWakeCheck.h"

namespace tolvane {

WakeVerdict JudgeAdapterWake(const AdapterWakeSettings& adapter, const SystemWakeSettings& system)
{
    if (!adapter.keyFound)
        return {WakeState::Unknown, WakeReason::NoAdapterKey};
    // A setting that says no wins over one that cannot be read.
    if (adapter.pnpCapabilities) {
        if ((*adapter.pnpCapabilities & kPnpNoPowerOff) != 0)
            return {WakeState::Off, WakeReason::PowerManagementOff};
        if ((*adapter.pnpCapabilities & kPnpNoWake) != 0)
            return {WakeState::Off, WakeReason::WakeNotAllowed};
    }
    if (adapter.magicPacket && *adapter.magicPacket == "0")
        return {WakeState::Off, WakeReason::MagicPacketOff};
    // Only both together make the power-off a hybrid one: without Fast Startup
    // the system shuts down in full whatever the flag.
    if (system.hybridShutdown && system.fastStartup)
        return {WakeState::Off, WakeReason::HybridPowerOff};
    if (!adapter.magicPacket)
        return {WakeState::Unknown, WakeReason::NoMagicPacketSetting};
    if (*adapter.magicPacket != "1")
        return {WakeState::Unknown, WakeReason::UnreadableSetting};
    return {WakeState::Ready, system.fastStartup ? WakeReason::FastStartupOn : WakeReason::None};
}

void FillSurveyWake(const WakeVerdict& verdict, SurveyAdapter& adapter)
{
    SurveyWakeReason reason = SurveyWakeReason::None;
    switch (verdict.reason) {
    case WakeReason::None:
    case WakeReason::FastStartupOn:
        break;
    case WakeReason::MagicPacketOff:
        reason = SurveyWakeReason::MagicOff;
        break;
    case WakeReason::WakeNotAllowed:
    case WakeReason::PowerManagementOff:
        reason = SurveyWakeReason::DeviceWakeOff;
        break;
    case WakeReason::HybridPowerOff:
        reason = SurveyWakeReason::FastStartup;
        break;
    case WakeReason::NoMagicPacketSetting:
    case WakeReason::UnreadableSetting:
    case WakeReason::NoAdapterKey:
        reason = SurveyWakeReason::QueryFailed;
        break;
    }
    switch (verdict.state) {
    case WakeState::Ready:
        adapter.wake = SurveyWake::Ready;
        break;
    case WakeState::Off:
        adapter.wake = SurveyWake::Off;
        break;
    case WakeState::Unknown:
        adapter.wake = SurveyWake::Unknown;
        break;
    }
    adapter.reason = static_cast<std::uint8_t>(reason);
}

} // namespace tolvane
