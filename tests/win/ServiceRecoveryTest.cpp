// The failure actions /install gives the service, read back from the service
// manager. Wine's keeps none (its query answers ERROR_INVALID_LEVEL): there the
// test is skipped and the end-to-end test reads the calls in the relay trace.
#include "ExePath.h"
#include "ServiceInstaller.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tolvane;

TEST(ServiceRecovery, RestartsTwiceAfterFiveSecondsThenEveryMinuteCountingAfreshAfterADay)
{
    const UniqueServiceHandle manager(
        ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        GTEST_SKIP() << "no right to make a service here (error " << ::GetLastError() << ")";
    const std::string command = "\"" + ExePath() + "\" --never-started";
    UniqueServiceHandle service(::CreateServiceA(
        manager.Get(), "TolvaneRecoveryTest", "TolvaneRecoveryTest", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
        SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS)
        service.Reset(::OpenServiceA(manager.Get(), "TolvaneRecoveryTest", SERVICE_ALL_ACCESS));
    ASSERT_TRUE(service) << ::GetLastError();
    struct Remove {
        SC_HANDLE service;
        ~Remove() { ::DeleteService(service); }
    } remove{service.Get()};

    const char* step = "";
    const DWORD error = SetRecoveryActions(service.Get(), step);

    std::vector<BYTE> buffer(4096);
    DWORD needed = 0;
    if (!::QueryServiceConfig2A(service.Get(), SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &needed) &&
        ::GetLastError() == ERROR_INVALID_LEVEL)
        GTEST_SKIP() << "this service manager keeps no failure actions (Wine)";
    ASSERT_EQ(error, 0u) << step;
    const auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSA*>(buffer.data());
    EXPECT_EQ(actions->dwResetPeriod, 86400u);
    const SC_ACTION expected[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
    ASSERT_EQ(actions->cActions, std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(actions->lpsaActions[i].Type, expected[i].Type) << i;
        EXPECT_EQ(actions->lpsaActions[i].Delay, expected[i].Delay) << i;
    }
    ASSERT_TRUE(::QueryServiceConfig2A(service.Get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_TRUE(
        reinterpret_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(buffer.data())->fFailureActionsOnNonCrashFailures);
}
