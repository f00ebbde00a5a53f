#include "LogindClient.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace tolvane {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";

// Frees what sd_bus_error holds when it goes.
class BusError {
public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&m_error); }
    sd_bus_error* Get() { return &m_error; }
    std::string Name() const { return m_error.name != nullptr ? m_error.name : ""; }
    std::string Message() const { return m_error.message != nullptr ? m_error.message : ""; }

private:
    sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

BusOutcome Failure(const char* method, int result, const BusError& error)
{
    BusOutcome outcome{false, method, error.Name(), error.Message()};
    if (outcome.errorName.empty()) {
        // No reply at all (no bus, timeout): the system's words instead.
        outcome.errorName = "errno";
        outcome.errorMessage = std::strerror(-result);
    }
    return outcome;
}

} // namespace

sd_bus* LogindClient::Bus()
{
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

BusOutcome LogindClient::Call(const char* method, const char* signature, ...)
{
    sd_bus* bus = Bus();
    BusError error;
    if (bus == nullptr)
        return Failure(method, -ENOTCONN, error);
    sd_bus_message* request = nullptr;
    int result = sd_bus_message_new_method_call(bus, &request, kService, kManagerPath, kManager, method);
    const SdBusMessage requestOwner(request);
    if (result >= 0) {
        va_list args;
        va_start(args, signature);
        result = sd_bus_message_appendv(request, signature, args);
        va_end(args);
    }
    if (result < 0)
        return Failure(method, result, error);
    sd_bus_message* reply = nullptr;
    result = sd_bus_call(bus, request, 0, error.Get(), &reply);
    const SdBusMessage replyOwner(reply);
    if (result < 0)
        return Failure(method, result, error);
    return BusOutcome{true, method, {}, {}};
}

BusOutcome LogindClient::PowerOff(const std::string& wall)
{
    // The reason for logind's journal line; a logind that refuses it may
    // still power off.
    Call("SetWallMessage", "sb", wall.c_str(), 1);
    BusOutcome outcome = Call("PowerOffWithFlags", "t", static_cast<std::uint64_t>(0));
    // Older logind (before 248) has only PowerOff.
    if (!outcome.ok && outcome.errorName == kUnknownMethod)
        outcome = Call("PowerOff", "b", 0);
    return outcome;
}

SessionAnswer LogindClient::InActiveSeat0Session(pid_t pid, uid_t uid)
{
    SessionAnswer answer;
    sd_bus* bus = Bus();
    if (bus == nullptr) {
        answer.failure = "GetSessionByPID: no system bus";
        return answer;
    }
    BusError error;
    // Any step logind does not answer is a failure to tell, not a "no".
    auto failed = [&answer, &error](const char* step, int result) {
        const BusOutcome outcome = Failure(step, result, error);
        answer.failure = outcome.method + ": " + outcome.errorName + ": " + outcome.errorMessage;
        return answer;
    };
    sd_bus_message* reply = nullptr;
    int result = sd_bus_call_method(bus, kService, kManagerPath, kManager, "GetSessionByPID", error.Get(), &reply, "u",
                                    static_cast<std::uint32_t>(pid));
    if (result < 0) {
        // A process outside every session: logind's plain "no".
        if (error.Name() == "org.freedesktop.login1.NoSessionForPID")
            return answer;
        return failed("GetSessionByPID", result);
    }
    const SdBusMessage replyOwner(reply);
    const char* path = nullptr;
    if ((result = sd_bus_message_read(reply, "o", &path)) < 0 || path == nullptr)
        return failed("GetSessionByPID", result);
    const std::string session = path;

    int active = 0;
    if ((result = sd_bus_get_property_trivial(bus, kService, session.c_str(), kSession, "Active", error.Get(), 'b',
                                              &active)) < 0)
        return failed("Active", result);
    if (!active)
        return answer;

    char* sessionClass = nullptr;
    if ((result = sd_bus_get_property_string(bus, kService, session.c_str(), kSession, "Class", error.Get(),
                                             &sessionClass)) < 0)
        return failed("Class", result);
    const bool user = std::strcmp(sessionClass, "user") == 0;
    std::free(sessionClass);
    if (!user)
        return answer;

    // The session's user must be the one who connected: the process asked
    // about is the one that connected, not one that took its PID since.
    sd_bus_message* userReply = nullptr;
    if ((result = sd_bus_get_property(bus, kService, session.c_str(), kSession, "User", error.Get(), &userReply,
                                      "(uo)")) < 0)
        return failed("User", result);
    const SdBusMessage userOwner(userReply);
    std::uint32_t sessionUid = 0;
    const char* userPath = nullptr;
    if ((result = sd_bus_message_read(userReply, "(uo)", &sessionUid, &userPath)) < 0)
        return failed("User", result);
    if (sessionUid != uid)
        return answer;

    sd_bus_message* seatReply = nullptr;
    if ((result = sd_bus_get_property(bus, kService, session.c_str(), kSession, "Seat", error.Get(), &seatReply,
                                      "(so)")) < 0)
        return failed("Seat", result);
    const SdBusMessage seatOwner(seatReply);
    const char* seat = nullptr;
    const char* seatPath = nullptr;
    if ((result = sd_bus_message_read(seatReply, "(so)", &seat, &seatPath)) < 0 || seat == nullptr)
        return failed("Seat", result);
    answer.active = std::strcmp(seat, "seat0") == 0;
    return answer;
}

} // namespace tolvane
