// Owners of libsystemd's reference-counted objects: each drops its reference
// when it goes, like the library's own _cleanup_ helpers.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <memory>

namespace tolvane {

struct SdEventUnref {
    void operator()(sd_event* event) const { sd_event_unref(event); }
};
struct SdEventSourceUnref {
    // Disabled first: a source still referenced elsewhere must not fire for a
    // gone owner.
    void operator()(sd_event_source* source) const { sd_event_source_disable_unref(source); }
};
struct SdBusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SdBusMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using SdEvent = std::unique_ptr<sd_event, SdEventUnref>;
using SdEventSource = std::unique_ptr<sd_event_source, SdEventSourceUnref>;
using SdBus = std::unique_ptr<sd_bus, SdBusUnref>;
using SdBusMessage = std::unique_ptr<sd_bus_message, SdBusMessageUnref>;

} // namespace tolvane
