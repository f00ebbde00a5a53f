#include "AddressWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace tolvane {

AddressWatch::AddressWatch(sd_event* loop, std::function<void()> changed) : m_loop(loop), m_changed(std::move(changed))
{
}

int AddressWatch::Open()
{
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket)
        return errno;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Links too: an interface that comes up or gains multicast keeps its address.
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return errno;
    sd_event_source* source = nullptr;
    const int result = sd_event_add_io(m_loop, &source, socket.Get(), EPOLLIN, OnReadable, this);
    if (result < 0)
        return -result;
    m_source.reset(source);
    m_socket = std::move(socket);
    return 0;
}

int AddressWatch::OnReadable(sd_event_source*, int fd, uint32_t, void* self)
{
    // The messages themselves do not matter: the interfaces are listed anew.
    // An overrun (ENOBUFS) means changes were missed, which the listing covers too.
    char buffer[8192];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0 || errno == ENOBUFS || errno == EINTR) {
    }
    static_cast<AddressWatch*>(self)->m_changed();
    return 0;
}

} // namespace tolvane
