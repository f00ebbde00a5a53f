#include "TolvaneApp.h"

#include "AuditLog.h"
#include "PipeMessage.h"
#include "ServiceLink.h"
#include "TolvaneDlg.h"
#include "UniqueHandle.h"
#include "resource.h"

#include <commctrl.h>

CTolvaneApp theApp;

namespace {

// One tray program per logon session. Any program may rename our window, so
// the caption alone would let a second copy start; the mutex cannot be
// renamed, and only programs of the same session see a Local name.
constexpr char kInstanceMutex[] = "Local\\Tolvane.TrayProgram";

} // namespace

BOOL CTolvaneApp::InitInstance()
{
    // A second copy ends silently and the first goes on.
    char caption[64] = "";
    ::LoadStringA(m_hInstance, IDS_MAIN_CAPTION, caption, sizeof caption);
    if (::FindWindowA(nullptr, caption) != nullptr)
        return FALSE;
    // A guard that cannot be made must not keep the agent from running: the
    // caption check above still stands.
    const tolvane::UniqueKernelHandle instance(::CreateMutexA(nullptr, FALSE, kInstanceMutex));
    if (instance && ::GetLastError() == ERROR_ALREADY_EXISTS)
        return FALSE;

    // The IP address control is one of the internet classes.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES;
    ::InitCommonControlsEx(&controls);

    // A running service writes the audit file for this computer; the tray
    // program connects to it shortly and leaves the file to it from the start.
    if (tolvane::CServiceLink::ServiceSeemsToRun())
        tolvane::Audit().SetFileWriting(false);
    tolvane::Audit().RecordStart();
    CTolvaneDlg dlg;
    dlg.DoModal();
    tolvane::Audit().Record(tolvane::AuditEvent::Exited);
    return FALSE;
}
