#include "TolvaneApp.h"

#include "AuditLog.h"
#include "CommandSwitch.h"
#include "EventLogRegistration.h"
#include "InstallerSwitch.h"
#include "PipeMessage.h"
#include "ResourceText.h"
#include "ServiceHost.h"
#include "ServiceInstaller.h"
#include "SystemError.h"
#include "TolvaneDlg.h"
#include "UniqueHandle.h"
#include "resource.h"

#include <commctrl.h>

#include <cstdio>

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
    if (::WaitNamedPipeA(tolvane::kPipeName, 0) || ::GetLastError() == ERROR_SEM_TIMEOUT)
        tolvane::Audit().SetFileWriting(false);
    tolvane::Audit().RecordStart();
    CTolvaneDlg dlg;
    dlg.DoModal();
    tolvane::Audit().Record(tolvane::AuditEvent::Exited);
    return FALSE;
}

namespace {

// What a switch did, for the installer that called it: to its standard output,
// or to the console of the command prompt it was started from.
void PrintResult(const std::string& text)
{
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    tolvane::UniqueFile console;
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        console.Reset(::CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        out = console.Get();
    }
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    const std::string line = text + "\r\n";
    DWORD written = 0;
    ::WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Registers or removes the Event Log source; the exit code is 0 when done,
// else the registry's error.
int RunEventLogSwitch(tolvane::CommandSwitch request)
{
    const bool registering = request == tolvane::CommandSwitch::RegisterEventLog;
    const long status = registering ? tolvane::RegisterEventLogSource() : tolvane::UnregisterEventLogSource();
    if (status == ERROR_SUCCESS) {
        PrintResult(tolvane::LoadText(registering ? IDS_EVENTLOG_REGISTERED : IDS_EVENTLOG_UNREGISTERED));
        return 0;
    }
    char text[1024];
    std::snprintf(text, sizeof text, tolvane::LoadText(IDS_EVENTLOG_REGISTER_FAILED).c_str(), status,
                  tolvane::SystemErrorText(static_cast<DWORD>(status)).c_str());
    PrintResult(text);
    return static_cast<int>(status);
}

int RunServiceSwitch(tolvane::CommandSwitch request)
{
    const tolvane::SwitchResult result =
        request == tolvane::CommandSwitch::Install ? tolvane::InstallService() : tolvane::UninstallService();
    PrintResult(result.message);
    return result.exitCode;
}

// Hands the thread to the service manager. Run by hand, the dispatcher cannot
// reach the service manager and fails at once: say so rather than end silently.
int RunServiceMode()
{
    const DWORD status = tolvane::CServiceHost::Run();
    if (status == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
        PrintResult(tolvane::LoadText(IDS_SERVICE_BY_HAND));
    return static_cast<int>(status);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int)
{
    // An installer's switch does its work and ends; no window, no second-copy check.
    const tolvane::CommandLine line = tolvane::ParseCommandLine(arguments);
    const tolvane::CommandSwitch request = line.request;
    if (request == tolvane::CommandSwitch::RegisterEventLog || request == tolvane::CommandSwitch::UnregisterEventLog)
        return RunEventLogSwitch(request);
    if (request == tolvane::CommandSwitch::Install || request == tolvane::CommandSwitch::Uninstall)
        return RunServiceSwitch(request);
    if (request == tolvane::CommandSwitch::Service)
        return RunServiceMode();
    if (tolvane::IsInstallerSwitch(request))
        return tolvane::RunInstallerSwitch(line, PrintResult);
    // An installer that runs a switch this version does not know must get an
    // answer, not an agent that never ends.
    if (request == tolvane::CommandSwitch::Unknown) {
        char text[512];
        std::snprintf(text, sizeof text, tolvane::LoadText(IDS_UNKNOWN_SWITCH).c_str(), arguments);
        PrintResult(text);
        return ERROR_INVALID_PARAMETER;
    }
    return theApp.Run(instance);
}
