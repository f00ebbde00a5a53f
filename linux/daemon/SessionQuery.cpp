#include "SessionQuery.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace tolvane {

namespace {

constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// sd-bus's own default; the caller bounds the whole search with its own deadline.
constexpr std::uint64_t kCallTimeoutUsec = 0;

SessionAnswer Failed(const char* step, const std::string& why)
{
    return {false, std::string(step) + ": " + why};
}

} // namespace

SessionQuery::SessionQuery(LogindClient& logind, pid_t pid, uid_t uid, Done done)
    : m_logind(logind), m_pid(pid), m_uid(uid), m_done(std::move(done))
{
}

bool SessionQuery::Start(std::string& failure)
{
    return m_logind.Call(
               m_call, kLogindManagerPath, kLogindManager, "GetSessionByPID", kCallTimeoutUsec,
               [this](sd_bus_message* reply) { OnSession(reply); }, failure, "u",
               static_cast<std::uint32_t>(m_pid)) >= 0;
}

void SessionQuery::OnSession(sd_bus_message* reply)
{
    // A process outside every session: logind's plain "no".
    if (BusCall::IsError(reply, "org.freedesktop.login1.NoSessionForPID"))
        return Finish({});
    const std::string error = BusCall::ErrorText(reply);
    if (!error.empty())
        return Finish(Failed("GetSessionByPID", error));
    const char* path = nullptr;
    if (sd_bus_message_read(reply, "o", &path) < 0 || path == nullptr)
        return Finish(Failed("GetSessionByPID", "no session path in the answer"));
    std::string failure;
    if (m_logind.Call(
            m_call, path, kProperties, "GetAll", kCallTimeoutUsec,
            [this](sd_bus_message* properties) { OnProperties(properties); }, failure, "s", kSession) < 0)
        Finish(Failed("GetAll", failure));
}

void SessionQuery::OnProperties(sd_bus_message* reply)
{
    const std::string error = BusCall::ErrorText(reply);
    Finish(error.empty() ? Judge(reply) : Failed("GetAll", error));
}

SessionAnswer SessionQuery::Judge(sd_bus_message* properties) const
{
    int active = -1;
    std::string sessionClass;
    bool haveUser = false;
    std::uint32_t sessionUid = 0;
    bool haveSeat = false;
    std::string seat;
    if (sd_bus_message_enter_container(properties, 'a', "{sv}") < 0)
        return Failed("GetAll", "not a property list");
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(properties, 'e', "sv")) > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(properties, "s", &name) < 0)
            return Failed("GetAll", "unreadable property name");
        int result = 0;
        if (std::strcmp(name, "Active") == 0) {
            result = sd_bus_message_read(properties, "v", "b", &active);
        } else if (std::strcmp(name, "Class") == 0) {
            const char* text = nullptr;
            result = sd_bus_message_read(properties, "v", "s", &text);
            sessionClass = text != nullptr ? text : "";
        } else if (std::strcmp(name, "User") == 0) {
            const char* userPath = nullptr;
            result = sd_bus_message_read(properties, "v", "(uo)", &sessionUid, &userPath);
            haveUser = result >= 0;
        } else if (std::strcmp(name, "Seat") == 0) {
            const char* seatId = nullptr;
            const char* seatPath = nullptr;
            result = sd_bus_message_read(properties, "v", "(so)", &seatId, &seatPath);
            haveSeat = result >= 0 && seatId != nullptr;
            seat = haveSeat ? seatId : "";
        } else {
            result = sd_bus_message_skip(properties, "v");
        }
        if (result < 0 || sd_bus_message_exit_container(properties) < 0)
            return Failed("GetAll", std::string("unreadable property ") + name);
    }
    if (entered < 0)
        return Failed("GetAll", "unreadable property list");
    if (active < 0 || sessionClass.empty() || !haveUser || !haveSeat)
        return Failed("GetAll", "the session's Active, Class, User or Seat is missing");
    // The session's user must be the one who connected: the process asked
    // about is the one that connected, not one that took its PID since.
    SessionAnswer answer;
    answer.active = active != 0 && sessionClass == "user" && sessionUid == m_uid && seat == "seat0";
    return answer;
}

void SessionQuery::Finish(const SessionAnswer& answer)
{
    // The last thing done here: it may destroy this query.
    const Done done = std::exchange(m_done, nullptr);
    if (done)
        done(answer);
}

} // namespace tolvane
