// Every call tolvaned makes to logind, over the system bus (sd-bus honours
// DBUS_SYSTEM_BUS_ADDRESS, so a test can stand in for logind). No call waits
// for its reply: a logind that is slow to answer must not stop the loop from
// reading commands, the survey and the trays' answers.
#pragma once

#include "BusCall.h"
#include "SdObjects.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace tolvane {

inline constexpr char kLogindManagerPath[] = "/org/freedesktop/login1";
inline constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

class LogindClient {
public:
    // The bus connection is made on first use and again after it broke, and
    // attached to loop, which then carries every reply.
    explicit LogindClient(sd_event* loop) : m_loop(loop) {}

    // Calls method of interface at path on logind; done gets the reply. On a
    // negative errno (no bus, a message that could not be built or sent)
    // failure holds the system's words and done is never called.
    int Call(BusCall& call, const char* path, const char* interface, const char* method, std::uint64_t timeoutUsec,
             BusCall::Done done, std::string& failure, const char* signature, ...);
    // Sends a call whose reply does not matter.
    void Send(const char* method, const char* signature, ...);

private:
    sd_bus* Bus();
    sd_bus_message* NewCall(const char* path, const char* interface, const char* method, const char* signature,
                            va_list args, int& result);

    sd_event* const m_loop;
    SdBus m_bus;
};

} // namespace tolvane
