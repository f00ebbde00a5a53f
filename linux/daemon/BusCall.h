// One method call in flight on an sd-bus connection, owned: its reply goes to
// done from the loop, and when the object goes first the call is forgotten
// and its reply dropped. Nothing waits, so a slow peer never holds the loop.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

class BusCall {
public:
    // reply: the peer's answer, or the bus's own error reply (no answer
    // within the timeout, connection lost). done may destroy this object or
    // start it again.
    using Done = std::function<void(sd_bus_message* reply)>;

    BusCall() = default;
    BusCall(const BusCall&) = delete;
    BusCall& operator=(const BusCall&) = delete;
    ~BusCall() { Cancel(); }

    // Sends request (not consumed); a negative errno when it could not be
    // sent, and then done is never called.
    int Start(sd_bus* bus, sd_bus_message* request, std::uint64_t timeoutUsec, Done done);
    void Cancel();
    bool Pending() const { return m_slot != nullptr; }

    // "name: message" of an error reply, empty for a method return.
    static std::string ErrorText(sd_bus_message* reply);
    static bool IsError(sd_bus_message* reply, const char* name);

private:
    static int OnReply(sd_bus_message* reply, void* self, sd_bus_error*);

    sd_bus_slot* m_slot = nullptr;
    Done m_done;
};

} // namespace tolvane
