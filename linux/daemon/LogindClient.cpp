/*
 * Both ways of calling logind build their message through NewCall, which gets the connection from
 * Bus, so m_bus is open or newly opened by the time they send on it. Call hands the message to a
 * BusCall that waits for the reply; Send expects none and reports no failure.
 */
#include "LogindClient.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace tolvane {

namespace {

constexpr char kService[] = "org.freedesktop.login1";

} // namespace

sd_bus* LogindClient::Bus()
{
    // Zero or a negative value means the connection is no longer open; dropping it here makes the
    // next block connect again.
    if (m_bus && sd_bus_is_open(m_bus.get()) <= 0)
        m_bus.reset();
    if (!m_bus) {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0)
            return nullptr;
        m_bus.reset(bus);
        if (m_loop != nullptr)
            sd_bus_attach_event(bus, m_loop, SD_EVENT_PRIORITY_NORMAL);
    }
    return m_bus.get();
}

// The caller owns the returned message and ends args itself; null comes with a negative errno in
// result.
sd_bus_message* LogindClient::NewCall(const char* path, const char* interface, const char* method,
                                      const char* signature, va_list args, int& result)
{
    sd_bus* bus = Bus();
    if (bus == nullptr) {
        result = -ENOTCONN;
        return nullptr;
    }
    sd_bus_message* request = nullptr;
    result = sd_bus_message_new_method_call(bus, &request, kService, path, interface, method);
    if (result >= 0)
        result = sd_bus_message_appendv(request, signature, args);
    if (result < 0) {
        sd_bus_message_unref(request);
        return nullptr;
    }
    return request;
}

int LogindClient::Call(BusCall& call, const char* path, const char* interface, const char* method,
                       std::uint64_t timeoutUsec, BusCall::Done done, std::string& failure, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    int result = 0;
    const SdBusMessage request(NewCall(path, interface, method, signature, args, result));
    va_end(args);
    // With no request, result still holds NewCall's error, such as -ENOTCONN, and done is dropped
    // uncalled.
    if (request)
        result = call.Start(m_bus.get(), request.get(), timeoutUsec, std::move(done));
    if (result < 0)
        failure = std::string(method) + ": errno: " + std::strerror(-result);
    return result;
}

void LogindClient::Send(const char* method, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    int result = 0;
    const SdBusMessage request(NewCall(kLogindManagerPath, kLogindManager, method, signature, args, result));
    va_end(args);
    if (!request)
        return;
    // Marks the message as wanting no reply, so logind need not send one.
    sd_bus_message_set_expect_reply(request.get(), 0);
    sd_bus_send(m_bus.get(), request.get(), nullptr);
}

} // namespace tolvane
