#include "BusCall.h"

#include <utility>

namespace tolvane {

int BusCall::Start(sd_bus* bus, sd_bus_message* request, std::uint64_t timeoutUsec, Done done)
{
    Cancel();
    sd_bus_slot* slot = nullptr;
    const int result = sd_bus_call_async(bus, &slot, request, OnReply, this, timeoutUsec);
    if (result < 0)
        return result;
    m_slot = slot;
    m_done = std::move(done);
    return result;
}

void BusCall::Cancel()
{
    // A slot that goes takes its pending reply with it.
    m_slot = sd_bus_slot_unref(m_slot);
    m_done = nullptr;
}

int BusCall::OnReply(sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* call = static_cast<BusCall*>(self);
    // sd-bus holds its own reference while this runs, so the slot may go now;
    // after done, this object may be gone too.
    const Done done = std::exchange(call->m_done, nullptr);
    call->m_slot = sd_bus_slot_unref(call->m_slot);
    if (done)
        done(reply);
    return 0;
}

std::string BusCall::ErrorText(sd_bus_message* reply)
{
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (error == nullptr)
        return {};
    return std::string(error->name != nullptr ? error->name : "") + ": " +
           (error->message != nullptr ? error->message : "");
}

bool BusCall::IsError(sd_bus_message* reply, const char* name)
{
    return sd_bus_message_is_method_error(reply, name) > 0;
}

} // namespace tolvane
