// KernelEthtool against a stand-in for the ioctl that fills the kernel's
// structures as linux/ethtool.h and netdevice(7) lay them out: the veth
// adapters of the namespace tests report no wake modes at all, so only here
// do the supported and the enabled modes differ.
#include "EthtoolPort.h"

#include <gtest/gtest.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <cerrno>
#include <cstring>

using namespace tolvane;

namespace {

// The adapter the stand-in answers for.
struct Adapter {
    std::uint32_t supported = WAKE_MAGIC | WAKE_PHY | WAKE_UCAST;
    std::uint32_t wolopts = WAKE_PHY;
    int error = 0;
    unsigned short family = ARPHRD_ETHER;
};
Adapter g_adapter;

int KernelStandIn(const std::string&, unsigned long request, void* data)
{
    auto* ifr = static_cast<ifreq*>(data);
    if (g_adapter.error != 0)
        return g_adapter.error;
    if (request == SIOCETHTOOL) {
        auto* wol = reinterpret_cast<ethtool_wolinfo*>(ifr->ifr_data);
        if (wol->cmd == ETHTOOL_GWOL) {
            wol->supported = g_adapter.supported;
            wol->wolopts = g_adapter.wolopts;
            return 0;
        }
        if (wol->cmd == ETHTOOL_SWOL) {
            if ((wol->wolopts & ~g_adapter.supported) != 0)
                return EINVAL;
            g_adapter.wolopts = wol->wolopts;
            return 0;
        }
        return EOPNOTSUPP;
    }
    if (request == SIOCGIFHWADDR) {
        ifr->ifr_hwaddr.sa_family = g_adapter.family;
        const unsigned char mac[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
        std::memcpy(ifr->ifr_hwaddr.sa_data, mac, sizeof mac);
        return 0;
    }
    return ENOTTY;
}

} // namespace

TEST(KernelEthtool, ReadsAndSetsWakeAsTheKernelLaysItOut)
{
    g_adapter = {};
    KernelEthtool ethtool(KernelStandIn);
    WolState state;
    ASSERT_EQ(ethtool.GetWol("eth0", state), 0);
    EXPECT_EQ(state.supported, WAKE_MAGIC | WAKE_PHY | WAKE_UCAST);
    EXPECT_EQ(state.enabled, static_cast<std::uint32_t>(WAKE_PHY));

    // What is set is what the next read finds enabled; the supported modes stay.
    ASSERT_EQ(ethtool.SetWol("eth0", WAKE_MAGIC), 0);
    ASSERT_EQ(ethtool.GetWol("eth0", state), 0);
    EXPECT_EQ(state.enabled, kWakeMagicBit);
    EXPECT_EQ(state.supported, WAKE_MAGIC | WAKE_PHY | WAKE_UCAST);
    EXPECT_EQ(ethtool.SetWol("eth0", WAKE_ARP), EINVAL);

    // The kernel's errno comes back, the last state untouched.
    g_adapter.error = EPERM;
    EXPECT_EQ(ethtool.GetWol("eth0", state), EPERM);
    EXPECT_EQ(state.enabled, kWakeMagicBit);
}

TEST(KernelEthtool, TakesOnlyAnEthernetAddress)
{
    g_adapter = {};
    KernelEthtool ethtool(KernelStandIn);
    SurveyMac mac{};
    ASSERT_EQ(ethtool.HardwareAddress("eth0", mac), 0);
    EXPECT_EQ(mac, (SurveyMac{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}));
    g_adapter.family = ARPHRD_NONE; // a tunnel's
    EXPECT_EQ(ethtool.HardwareAddress("tun0", mac), EAFNOSUPPORT);
}
