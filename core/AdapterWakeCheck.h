// Whether a Windows PC's network adapter will wake it from a magic packet,
// judged from what the system shows without a driver of our own: the
// adapter's "wake on magic packet" advanced property, its power-management
// setting, and how the next power-off of this agent will leave the machine.
// Neither the firmware's wake setting nor whether the adapter keeps power
// when the machine is off can be read: "ready" means nothing the system
// shows stands in the way.
#pragma once

#include "SurveyMessage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

enum class WakeState { Ready, Off, Unknown };

enum class WakeReason {
    None,
    MagicPacketOff,       // *WakeOnMagicPacket is 0
    WakeNotAllowed,       // "Allow this device to wake the computer" cleared
    PowerManagementOff,   // "Allow the computer to turn off this device" cleared: never armed
    HybridPowerOff,       // HybridShutdown=1 with Fast Startup on: the power-off leaves adapters unarmed
    NoMagicPacketSetting, // the driver offers no *WakeOnMagicPacket property
    UnreadableSetting,    // the property holds neither 0 nor 1
    NoAdapterKey,         // no settings key names this adapter
    FastStartupOn,        // ready for our power-off, but a shutdown by hand is a hybrid one
};

// The adapter's values under the network adapter class key, as stored.
struct AdapterWakeSettings {
    bool keyFound = false;
    std::optional<std::string> magicPacket;       // "*WakeOnMagicPacket" (REG_SZ)
    std::optional<std::uint32_t> pnpCapabilities; // "PnPCapabilities" (REG_DWORD)
};

struct SystemWakeSettings {
    bool fastStartup = false;    // HiberbootEnabled is 1
    bool hybridShutdown = false; // [SYSTEM] HybridShutdown=1: the power-off asks for a hybrid shutdown
};

struct WakeVerdict {
    WakeState state = WakeState::Unknown;
    WakeReason reason = WakeReason::None;
    bool operator==(const WakeVerdict& other) const { return state == other.state && reason == other.reason; }
};

// PnPCapabilities bits behind the Power Management tab of a network adapter.
inline constexpr std::uint32_t kPnpNoPowerOff = 0x08; // the system may not turn the device off
inline constexpr std::uint32_t kPnpNoWake = 0x10;     // the device may not wake the computer

WakeVerdict JudgeAdapterWake(const AdapterWakeSettings& adapter, const SystemWakeSettings& system);

// The verdict as a survey answer carries it: every "unknown" there reads
// "the system would not tell", both power-management reasons "the system
// does not let the device wake the computer", and Fast Startup beside a ready
// adapter is the answer's own field.
void FillSurveyWake(const WakeVerdict& verdict, SurveyAdapter& adapter);

} // namespace tolvane
