// The sessions as Windows reports them, and the marker by which the tray
// programs of one computer see each other: a named mutex per session, held
// for the tray's life, so that it goes with the process however that ends.
#pragma once

#include "SessionSystem.h"
#include "UniqueHandle.h"

#include <string>

namespace tolvane {

class WtsSessionSystem : public SessionSystem {
public:
    // Sets this session's marker.
    WtsSessionSystem();

    bool OwnSession(DWORD& session) override;
    DWORD ConsoleSession() override { return ::WTSGetActiveConsoleSessionId(); }
    bool Sessions(std::vector<SessionEntry>& sessions) override;
    bool TrayRuns(DWORD session) override;

    // The marker's name; Global names are seen from every session.
    static std::string MarkerName(DWORD session, bool global);

private:
    UniqueKernelHandle m_marker;
};

} // namespace tolvane
