/*
 * Each method fills an ifreq and passes it to the object's ioctl function, decoding the answer
 * only when that returned 0. The wake calls hang an ethtool_wolinfo off the ifreq, its cmd
 * choosing between read and set. On an error the caller's output stays untouched.
 */
#include "EthtoolPort.h"

#include "UniqueFd.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

int KernelInterfaceIoctl(const std::string& interfaceName, unsigned long request, void* ifr)
{
    auto* named = static_cast<ifreq*>(ifr);
    // IFNAMSIZ (16) counts the terminating zero: a name of 15 characters fits, one of 16 is
    // refused.
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
        return ENODEV;
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return errno;
    std::memcpy(named->ifr_name, interfaceName.c_str(), interfaceName.size() + 1);
    // errno is taken before the socket's destructor closes the descriptor, which could change it.
    return ::ioctl(socket.Get(), request, named) == 0 ? 0 : errno;
}

int KernelEthtool::GetWol(const std::string& interfaceName, WolState& state)
{
    ethtool_wolinfo wol{};
    wol.cmd = ETHTOOL_GWOL;
    ifreq ifr{};
    ifr.ifr_data = reinterpret_cast<char*>(&wol);
    const int error = m_ioctl(interfaceName, SIOCETHTOOL, &ifr);
    if (error == 0)
        state = {wol.supported, wol.wolopts};
    return error;
}

int KernelEthtool::SetWol(const std::string& interfaceName, std::uint32_t enabled)
{
    ethtool_wolinfo wol{};
    wol.cmd = ETHTOOL_SWOL;
    // This is the whole new set, not an addition: kWakeMagicBit alone asks for every other mode to
    // be off.
    wol.wolopts = enabled;
    ifreq ifr{};
    ifr.ifr_data = reinterpret_cast<char*>(&wol);
    return m_ioctl(interfaceName, SIOCETHTOOL, &ifr);
}

int KernelEthtool::HardwareAddress(const std::string& interfaceName, SurveyMac& mac)
{
    ifreq ifr{};
    const int error = m_ioctl(interfaceName, SIOCGIFHWADDR, &ifr);
    if (error != 0)
        return error;
    // Only an Ethernet address is one a magic packet can name.
    if (ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return EAFNOSUPPORT;
    std::memcpy(mac.data(), ifr.ifr_hwaddr.sa_data, mac.size());
    return 0;
}

} // namespace tolvane
