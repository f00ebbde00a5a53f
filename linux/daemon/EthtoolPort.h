// An interface's Wake-on-LAN as the kernel's ethtool ioctl reports and sets
// it, and its hardware address: a seam, so what the agent makes of the
// answers is tested with made-up ones.
#pragma once

#include "SurveyMessage.h"

#include <cstdint>
#include <string>

namespace tolvane {

// The kernel's WAKE_* bits (linux/ethtool.h).
inline constexpr std::uint32_t kWakeMagicBit = 1u << 5;

struct WolState {
    std::uint32_t supported = 0; // the modes the adapter can wake on
    std::uint32_t enabled = 0;   // the modes it is set to wake on
};

class EthtoolPort {
public:
    virtual ~EthtoolPort() = default;
    // Each returns 0, or the errno of the failed call.
    virtual int GetWol(const std::string& interfaceName, WolState& state) = 0;
    virtual int SetWol(const std::string& interfaceName, std::uint32_t enabled) = 0;
    virtual int HardwareAddress(const std::string& interfaceName, SurveyMac& mac) = 0;
};

// One ioctl on the named interface (request, the struct ifreq it fills);
// 0 or its errno.
using InterfaceIoctl = int (*)(const std::string& interfaceName, unsigned long request, void* ifr);

// The kernel's: on a datagram socket of its own.
int KernelInterfaceIoctl(const std::string& interfaceName, unsigned long request, void* ifr);

// The real one. Reading the wake setting needs CAP_NET_ADMIN as well as
// setting it (the answer can hold a wake password); the hardware address
// needs nothing. The ioctl is a seam, so the decoding of the kernel's
// structures is tested with answers made up as the kernel gives them.
class KernelEthtool : public EthtoolPort {
public:
    explicit KernelEthtool(InterfaceIoctl ioctl = KernelInterfaceIoctl) : m_ioctl(ioctl) {}

    int GetWol(const std::string& interfaceName, WolState& state) override;
    int SetWol(const std::string& interfaceName, std::uint32_t enabled) override;
    int HardwareAddress(const std::string& interfaceName, SurveyMac& mac) override;

private:
    InterfaceIoctl m_ioctl;
};

} // namespace tolvane
