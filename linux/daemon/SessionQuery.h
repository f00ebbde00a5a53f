// Whether one process is in the active user session of seat0 (the only one
// whose user sits at this PC's screen) and belongs to the user who connected:
// asked of logind in two calls that nobody waits for, the process's session,
// then that session's properties.
#pragma once

#include "BusCall.h"
#include "LogindClient.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace tolvane {

// failure: what went wrong when logind could not be asked or did not answer;
// not the same as a "no".
struct SessionAnswer {
    bool active = false;
    std::string failure;
};

class SessionQuery {
public:
    // done may destroy the query.
    using Done = std::function<void(const SessionAnswer&)>;

    SessionQuery(LogindClient& logind, pid_t pid, uid_t uid, Done done);
    SessionQuery(const SessionQuery&) = delete;
    SessionQuery& operator=(const SessionQuery&) = delete;

    // False, with failure, when the first call could not even be sent; then
    // done is never called.
    bool Start(std::string& failure);

private:
    void OnSession(sd_bus_message* reply);
    void OnProperties(sd_bus_message* reply);
    // The answer from the session's properties; empty failure on success.
    SessionAnswer Judge(sd_bus_message* properties) const;
    void Finish(const SessionAnswer& answer);

    LogindClient& m_logind;
    const pid_t m_pid;
    const uid_t m_uid;
    Done m_done;
    BusCall m_call;
};

} // namespace tolvane
