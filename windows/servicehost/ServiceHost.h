// Service mode: what the service manager starts as "tolvane.exe /service".
// The service runs the same receiver as the tray program, reads the same
// Config.ini and records into the same audit trail; it reports its state to
// the service manager and ends when told to stop.
#pragma once

#include "SystemNames.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <winsvc.h>

#include <mutex>

namespace tolvane {

class CServiceReceiver;

class CServiceHost {
public:
    // Hands this thread to the service manager until the service has stopped.
    // 0 then; the system's error when the process was not started by the
    // service manager (e.g. run by hand with /service).
    static DWORD Run();
    // Whether a control from the service manager shows the system shutting
    // down: the shutdown itself, the pre-shutdown before it, or a session
    // logging off, which every session does first.
    static bool ShowsShutdownUnderWay(DWORD control, DWORD eventType);

private:
    CServiceHost() = default;

    static void WINAPI ServiceMain(DWORD argc, LPSTR* argv);
    static DWORD WINAPI ControlHandler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

    void Main();
    void ReportState(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHintMs = 0);

    SERVICE_STATUS_HANDLE m_hStatus = nullptr; // owned by the service manager, never closed
    std::mutex m_statusLock;                   // the handler's thread and ServiceMain's both report
    SERVICE_STATUS m_status{};
    UniqueKernelHandle m_stopEvent;
    CServiceReceiver* m_pReceiver = nullptr; // set before any control is accepted
};

} // namespace tolvane
