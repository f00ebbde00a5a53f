// What Windows shows of each listening adapter's readiness to wake the PC
// from a magic packet: its hardware address and the settings a user sees in
// the adapter's Advanced and Power Management tabs, read from the registry
// where the system keeps them (no driver of our own), and whether Fast
// Startup is on. Nothing is changed.
#pragma once

#include "AdapterWakeCheck.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

struct AdapterWake {
    std::string name;                     // the adapter's instance GUID, "{...}"
    std::string friendlyName;             // as the user sees it ("Ethernet"), UTF-8
    std::vector<std::uint8_t> mac;        // empty when the adapter has none
    std::vector<std::uint32_t> addresses; // its IPv4 addresses among those asked for, network order
    WakeVerdict verdict;
};

class WakeReadinessReader {
public:
    // The network adapter class key, under HKEY_LOCAL_MACHINE: a numbered
    // subkey per adapter, its NetCfgInstanceId naming the adapter.
    static constexpr char kAdapterClassKey[] =
        "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
    static constexpr char kPowerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";

    // The adapters that hold one of these IPv4 addresses (network order), in
    // the system's order, judged with these system settings (FastStartupOn,
    // HybridShutdown). Empty when the adapters cannot be listed.
    std::vector<AdapterWake> Read(const std::vector<std::uint32_t>& addresses, const SystemWakeSettings& system) const;

    // The stored wake settings of the adapter with this instance GUID.
    static AdapterWakeSettings AdapterSettings(const std::string& adapterName);
    // HiberbootEnabled is 1.
    static bool FastStartupOn();
};

} // namespace tolvane
