#include "ServiceHost.h"

#include "AuditLog.h"
#include "EntryGuard.h"
#include "LogTexts.h"
#include "ServiceReceiver.h"
#include "TextFormat.h"

#include <wtsapi32.h>

namespace tolvane {

namespace {

// The one instance, reached from the service manager's callbacks, which carry
// no pointer of ours into ServiceMain.
CServiceHost* g_pHost = nullptr;

} // namespace

DWORD CServiceHost::Run()
{
    static CServiceHost host;
    g_pHost = &host;
    char name[sizeof kServiceName];
    ::lstrcpynA(name, kServiceName, sizeof name);
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherA(table))
        return ::GetLastError();
    return NO_ERROR;
}

void WINAPI CServiceHost::ServiceMain(DWORD, LPSTR*)
{
    // Nothing may escape into the service manager's thread: the service
    // ends, saying why.
    GuardedCall([] { g_pHost->Main(); },
                [](const char* what) {
                    Audit().Record(AuditEvent::ServiceStopped, FormatText(kTextInternalError, what));
                    g_pHost->ReportState(SERVICE_STOPPED, ERROR_EXCEPTION_IN_SERVICE);
                });
}

bool CServiceHost::ShowsShutdownUnderWay(DWORD control, DWORD eventType)
{
    return control == SERVICE_CONTROL_PRESHUTDOWN || control == SERVICE_CONTROL_SHUTDOWN ||
           (control == SERVICE_CONTROL_SESSIONCHANGE && eventType == WTS_SESSION_LOGOFF);
}

DWORD WINAPI CServiceHost::ControlHandler(DWORD control, DWORD eventType, LPVOID, LPVOID context)
{
    auto* host = static_cast<CServiceHost*>(context);
    // A power-off the system took may take minutes more while the sessions
    // log off and the services before this one end: it is not told as not
    // done once the system shows it under way.
    if (ShowsShutdownUnderWay(control, eventType) && host->m_pReceiver != nullptr)
        host->m_pReceiver->Engine().ShutdownSeen(true);
    switch (control) {
    case SERVICE_CONTROL_SESSIONCHANGE:
        return NO_ERROR;
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:
    case SERVICE_CONTROL_SHUTDOWN:
        // The stop must happen even when the report could not be made.
        GuardedCall([host] { host->ReportState(SERVICE_STOP_PENDING, NO_ERROR, 5000); });
        ::SetEvent(host->m_stopEvent.Get());
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void CServiceHost::Main()
{
    m_hStatus = ::RegisterServiceCtrlHandlerExA(kServiceName, ControlHandler, this);
    if (m_hStatus == nullptr)
        return; // nobody to report to
    m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    ReportState(SERVICE_START_PENDING, NO_ERROR, 5000);

    m_stopEvent.Reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!m_stopEvent) {
        ReportState(SERVICE_STOPPED, ::GetLastError());
        return;
    }

    Audit().RecordStart();
    // Lives as long as the process, like the tray program's receiver: its
    // thread never ends, and the process ends right after the service stops.
    auto* receiver = new CServiceReceiver;
    m_pReceiver = receiver;
    // What a guarded thread lets out goes where the tray puts it: a row of
    // the log, here sent to the tray programs.
    SetExceptionReporter([receiver](const char* what) { receiver->LogText(FormatText(kTextInternalError, what)); });
    // A receiver that cannot listen yet keeps trying on its own thread; the
    // service runs meanwhile, and the audit trail says why it does not hear.
    receiver->Start();
    // Without the pipe no tray can show the countdown, and every command
    // powers off at once: still the safe side for a room that wants it off.
    receiver->StartPipe();
    Audit().Record(AuditEvent::ServiceStarted);
    ReportState(SERVICE_RUNNING);

    ::WaitForSingleObject(m_stopEvent.Get(), INFINITE);
    Audit().Record(AuditEvent::ServiceStopped);
    ReportState(SERVICE_STOPPED);
}

void CServiceHost::ReportState(DWORD state, DWORD exitCode, DWORD waitHintMs)
{
    if (m_hStatus == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(m_statusLock);
    static DWORD checkPoint = 1;
    m_status.dwCurrentState = state;
    m_status.dwWin32ExitCode = exitCode;
    m_status.dwWaitHint = waitHintMs;
    // While starting no control is taken: the stop event does not exist yet.
    m_status.dwControlsAccepted =
        state == SERVICE_START_PENDING
            ? 0
            : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    m_status.dwCheckPoint = pending ? checkPoint++ : 0;
    ::SetServiceStatus(m_hStatus, &m_status);
}

} // namespace tolvane
