// Tells when an IPv4 address or a link comes or goes (netlink), so the
// receiver joins the group on a new interface at once rather than at its
// next periodic look.
#pragma once

#include "SdObjects.h"
#include "UniqueFd.h"

#include <functional>

namespace tolvane {

class AddressWatch {
public:
    AddressWatch(sd_event* loop, std::function<void()> changed);
    AddressWatch(const AddressWatch&) = delete;
    AddressWatch& operator=(const AddressWatch&) = delete;

    // 0 or errno; without it the periodic look still finds every change.
    int Open();

private:
    static int OnReadable(sd_event_source*, int fd, uint32_t, void* self);

    sd_event* const m_loop;
    const std::function<void()> m_changed;
    UniqueFd m_socket;
    SdEventSource m_source;
};

} // namespace tolvane
