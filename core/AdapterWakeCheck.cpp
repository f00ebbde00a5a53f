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

const char* WakeReasonText(WakeReason reason)
{
    switch (reason) {
    case WakeReason::None:
        return "";
    case WakeReason::MagicPacketOff:
        return "wake on magic packet off";
    case WakeReason::WakeNotAllowed:
        return "not allowed to wake the computer";
    case WakeReason::PowerManagementOff:
        return "power management off";
    case WakeReason::HybridPowerOff:
        return "hybrid shutdown with Fast Startup on";
    case WakeReason::NoMagicPacketSetting:
        return "driver shows no wake on magic packet setting";
    case WakeReason::UnreadableSetting:
        return "wake on magic packet setting unreadable";
    case WakeReason::NoAdapterKey:
        return "adapter settings not found";
    case WakeReason::FastStartupOn:
        return "Fast Startup on: a shutdown by hand is hybrid";
    }
    return "";
}

} // namespace tolvane
