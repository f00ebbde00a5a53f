// Receives the room's datagrams: a UDP socket on MulticastRecvPort, the
// group joined on every IPv4 interface that is up and multicast-capable,
// looked at again on each netlink change and every 30 s. A socket that
// cannot be opened is tried again every 3 s, so the receiver is never deaf
// for good; a burst is drained with recvmmsg.
#pragma once

#include "AddressWatch.h"
#include "MembershipPlan.h"
#include "SdObjects.h"
#include "UniqueFd.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr char kMulticastGroup[] = "231.10.5.84";

class MulticastReceiver {
public:
    struct Handlers {
        // from: the sender's IPv4 address and port (a survey is answered there).
        std::function<void(const sockaddr_in& from, const std::uint8_t* data, std::size_t length)> frame;
        // Listening, or not and why (code page 936, core/LogTexts.h); only on a change.
        std::function<void(bool listening, const std::string& reason)> state;
        // The group was joined on one more interface (its dotted address and index).
        std::function<void(const std::string& address, unsigned index)> joined;
        // The socket could not be opened and is tried again (once per outage).
        std::function<void(unsigned seconds)> retrying;
    };

    // portText: MulticastRecvPort as Config.ini holds it.
    MulticastReceiver(sd_event* loop, std::string portText, Handlers handlers);
    MulticastReceiver(const MulticastReceiver&) = delete;
    MulticastReceiver& operator=(const MulticastReceiver&) = delete;

    // The first try; it goes on by itself from here.
    void Start();

    bool Listening() const { return m_listening; }
    const std::string& Reason() const { return m_reason; }
    const std::string& PortText() const { return m_portText; }
    // The addresses of the interfaces the group is joined on, network order.
    std::vector<std::uint32_t> JoinedAddresses() const;
    // The same interfaces with their indexes, in the same order.
    const std::vector<InterfaceAddress>& JoinedInterfaces() const { return m_joined; }

private:
    static int OnReadable(sd_event_source*, int fd, uint32_t, void* self);
    static int OnRetry(sd_event_source*, uint64_t, void* self);
    static int OnRescan(sd_event_source*, uint64_t, void* self);

    bool OpenSocket();
    void CloseSocket(const std::string& reason);
    void ScheduleRetry();
    void Rescan();
    void Drain();
    void SetListening(bool listening, const std::string& reason);

    sd_event* const m_loop;
    const std::string m_portText;
    const Handlers m_handlers;
    std::uint16_t m_port = 0;
    UniqueFd m_socket;
    SdEventSource m_socketSource;
    SdEventSource m_retryTimer;
    SdEventSource m_rescanTimer;
    AddressWatch m_watch;
    std::vector<InterfaceAddress> m_joined;
    bool m_listening = false;
    std::string m_reason;
    bool m_retryTold = false;
};

} // namespace tolvane
