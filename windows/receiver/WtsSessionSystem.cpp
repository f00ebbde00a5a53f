#include "WtsSessionSystem.h"

namespace tolvane {

WtsSessionSystem::WtsSessionSystem()
{
    DWORD session = 0;
    if (!OwnSession(session))
        return;
    m_marker.Reset(::CreateMutexA(nullptr, FALSE, MarkerName(session, true).c_str()));
    // Where the global name is refused the other sessions' trays cannot see
    // this one, and each acts alone, as before.
    if (!m_marker)
        m_marker.Reset(::CreateMutexA(nullptr, FALSE, MarkerName(session, false).c_str()));
}

std::string WtsSessionSystem::MarkerName(DWORD session, bool global)
{
    return std::string(global ? "Global" : "Local") + "\\Tolvane.TrayProgram." + std::to_string(session);
}

bool WtsSessionSystem::OwnSession(DWORD& session)
{
    return ::ProcessIdToSessionId(::GetCurrentProcessId(), &session) != FALSE;
}

bool WtsSessionSystem::Sessions(std::vector<SessionEntry>& sessions)
{
    WTS_SESSION_INFOW* info = nullptr;
    DWORD count = 0;
    if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count))
        return false;
    sessions.clear();
    for (DWORD i = 0; i < count; ++i)
        sessions.push_back({info[i].SessionId, info[i].State});
    ::WTSFreeMemory(info);
    return true;
}

bool WtsSessionSystem::TrayRuns(DWORD session)
{
    const UniqueKernelHandle marker(::OpenMutexA(SYNCHRONIZE, FALSE, MarkerName(session, true).c_str()));
    // Another user's marker is there even when its default DACL keeps us out.
    return marker || ::GetLastError() == ERROR_ACCESS_DENIED;
}

} // namespace tolvane
