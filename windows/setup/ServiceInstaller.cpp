#include "ServiceInstaller.h"

#include "EventLogRegistration.h"
#include "ExePath.h"
#include "ResourceText.h"
#include "SystemError.h"
#include "SystemNames.h"
#include "UniqueHandle.h"
#include "resource.h"

#include <windows.h>
#include <winsvc.h>

#include <iterator>
#include <string>
#include <vector>

namespace tolvane {

namespace {

// How long a start or a stop may take before we report it as it stands.
constexpr DWORD kStateWaitMs = 20000;
constexpr DWORD kStatePollMs = 250;

SwitchResult Failed(UINT textId, const char* step, DWORD error)
{
    std::string message = FormatResource(textId, {step, error, SystemErrorText(error)});
    if (error == ERROR_ACCESS_DENIED)
        message.append("\n").append(LoadText(IDS_SERVICE_NEED_ADMIN));
    return {static_cast<int>(error), {message}};
}

// Waits while the service is in pendingState; its state then.
DWORD WaitWhile(SC_HANDLE service, DWORD pendingState)
{
    SERVICE_STATUS status{};
    for (DWORD waited = 0;; waited += kStatePollMs) {
        if (!::QueryServiceStatus(service, &status))
            return 0;
        if (status.dwCurrentState != pendingState || waited >= kStateWaitMs)
            return status.dwCurrentState;
        ::Sleep(kStatePollMs);
    }
}

// The command line the service manager starts the service with; empty when
// it cannot be read.
std::string BinaryPath(SC_HANDLE service)
{
    DWORD needed = 0;
    ::QueryServiceConfigA(service, nullptr, 0, &needed);
    if (needed == 0)
        return {};
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (!::QueryServiceConfigA(service, config, needed, &needed) || config->lpBinaryPathName == nullptr)
        return {};
    return config->lpBinaryPathName;
}

} // namespace

DWORD SetRecoveryActions(SC_HANDLE service, const char*& step)
{
    SC_ACTION actions[] = {
        {SC_ACTION_RESTART, 5 * 1000}, {SC_ACTION_RESTART, 5 * 1000}, {SC_ACTION_RESTART, 60 * 1000}};
    SERVICE_FAILURE_ACTIONSA failure{};
    failure.dwResetPeriod = 24 * 60 * 60; // seconds
    failure.cActions = static_cast<DWORD>(std::size(actions));
    failure.lpsaActions = actions;
    step = "ChangeServiceConfig2(SERVICE_CONFIG_FAILURE_ACTIONS)";
    if (!::ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
        return ::GetLastError();
    // Also when it stops by itself with an error, not only when its process dies.
    SERVICE_FAILURE_ACTIONS_FLAG flag{TRUE};
    step = "ChangeServiceConfig2(SERVICE_CONFIG_FAILURE_ACTIONS_FLAG)";
    if (!::ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag))
        return ::GetLastError();
    return 0;
}

SwitchResult InstallService()
{
    const std::string exePath = ExePath();
    if (exePath.empty())
        return Failed(IDS_SERVICE_INSTALL_FAILED, "GetModuleFileName", ::GetLastError());
    // Quoted: Program Files has a blank, and an unquoted path with blanks lets
    // the service manager try "C:\Program.exe" first.
    std::string command = "\"";
    command.append(exePath).append("\" /service");

    const UniqueServiceHandle manager(
        ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return Failed(IDS_SERVICE_INSTALL_FAILED, "OpenSCManager", ::GetLastError());

    const std::string displayName = LoadText(IDS_SERVICE_DISPLAY_NAME);
    UniqueServiceHandle service(::CreateServiceA(manager.Get(), kServiceName, displayName.c_str(), SERVICE_ALL_ACCESS,
                                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                                 command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    std::string formerCommand; // the exe a running service ran before, when another one
    if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS) {
        // A reinstall or an upgrade: the service runs the exe installed now.
        service.Reset(::OpenServiceA(manager.Get(), kServiceName, SERVICE_ALL_ACCESS));
        if (!service)
            return Failed(IDS_SERVICE_INSTALL_FAILED, "OpenService", ::GetLastError());
        const std::string former = BinaryPath(service.Get());
        if (!::ChangeServiceConfigA(service.Get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                    command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, displayName.c_str()))
            return Failed(IDS_SERVICE_INSTALL_FAILED, "ChangeServiceConfig", ::GetLastError());
        // The new path applies from the next start only: a service still
        // running the old exe is stopped and started again, or the old exe
        // would go on obeying while we report the new one installed.
        SERVICE_STATUS_PROCESS running{};
        DWORD needed = 0;
        if (::lstrcmpiA(former.c_str(), command.c_str()) != 0 &&
            ::QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&running),
                                   sizeof running, &needed) &&
            running.dwCurrentState != SERVICE_STOPPED) {
            // Its process, to wait for: it holds the socket and the pipe a
            // moment after it reported the stop, and the new one needs both.
            const UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, running.dwProcessId));
            SERVICE_STATUS status{};
            if (!::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status) &&
                ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
                return Failed(IDS_SERVICE_INSTALL_FAILED, "ControlService", ::GetLastError());
            if (WaitWhile(service.Get(), SERVICE_STOP_PENDING) != SERVICE_STOPPED)
                return Failed(IDS_SERVICE_INSTALL_FAILED, "ControlService", ERROR_SERVICE_REQUEST_TIMEOUT);
            if (process)
                ::WaitForSingleObject(process.Get(), kStateWaitMs);
            formerCommand = former;
        }
    }
    if (!service)
        return Failed(IDS_SERVICE_INSTALL_FAILED, "CreateService", ::GetLastError());

    std::string description = LoadText(IDS_SERVICE_DESCRIPTION);
    SERVICE_DESCRIPTIONA describe{description.data()};
    ::ChangeServiceConfig2A(service.Get(), SERVICE_CONFIG_DESCRIPTION, &describe); // shown only; harmless if it fails

    // Without them a crash or a kill leaves the room deaf until the next boot.
    // The service is still installed without them: told, not fatal.
    const char* recoveryStep = "";
    const DWORD recoveryError = SetRecoveryActions(service.Get(), recoveryStep);
    std::vector<std::string> warnings;
    if (recoveryError != 0)
        warnings.push_back(
            FormatResource(IDS_SERVICE_NO_RECOVERY, {recoveryStep, recoveryError, SystemErrorText(recoveryError)}));

    const long eventLogStatus = RegisterEventLogSource();
    if (eventLogStatus != ERROR_SUCCESS)
        return Failed(IDS_SERVICE_INSTALL_FAILED, "RegisterEventLogSource", static_cast<DWORD>(eventLogStatus));

    if (!::StartServiceA(service.Get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return Failed(IDS_SERVICE_INSTALL_FAILED, "StartService", ::GetLastError());
    if (WaitWhile(service.Get(), SERVICE_START_PENDING) != SERVICE_RUNNING) {
        SERVICE_STATUS status{};
        ::QueryServiceStatus(service.Get(), &status);
        const DWORD error = status.dwWin32ExitCode != NO_ERROR ? status.dwWin32ExitCode : ERROR_SERVICE_NOT_ACTIVE;
        return {static_cast<int>(error), {FormatResource(IDS_SERVICE_NOT_STARTED, {error, SystemErrorText(error)})}};
    }

    std::vector<std::string> lines{formerCommand.empty()
                                       ? FormatResource(IDS_SERVICE_INSTALLED, {command})
                                       : FormatResource(IDS_SERVICE_RESTARTED, {command, formerCommand})};
    lines.insert(lines.end(), warnings.begin(), warnings.end());
    return {0, lines};
}

SwitchResult UninstallService()
{
    const UniqueServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return Failed(IDS_SERVICE_UNINSTALL_FAILED, "OpenSCManager", ::GetLastError());
    const UniqueServiceHandle service(
        ::OpenServiceA(manager.Get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_SERVICE_DOES_NOT_EXIST)
            return Failed(IDS_SERVICE_UNINSTALL_FAILED, "OpenService", error);
        // An earlier uninstall may have stopped half-way: the source goes too.
        UnregisterEventLogSource();
        return {0, {LoadText(IDS_SERVICE_NOT_INSTALLED)}};
    }

    SERVICE_STATUS status{};
    if (::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status))
        WaitWhile(service.Get(), SERVICE_STOP_PENDING);
    else if (::GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        return Failed(IDS_SERVICE_UNINSTALL_FAILED, "ControlService", ::GetLastError());

    if (!::DeleteService(service.Get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return Failed(IDS_SERVICE_UNINSTALL_FAILED, "DeleteService", ::GetLastError());

    const long eventLogStatus = UnregisterEventLogSource();
    if (eventLogStatus != ERROR_SUCCESS)
        return Failed(IDS_SERVICE_UNINSTALL_FAILED, "UnregisterEventLogSource", static_cast<DWORD>(eventLogStatus));
    return {0, {LoadText(IDS_SERVICE_UNINSTALLED)}};
}

} // namespace tolvane
