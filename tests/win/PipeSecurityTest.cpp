// The service's pipe keeps the access list we give it: SYSTEM everything,
// interactive users read and write messages but never make instances of
// their own, nobody else, and no inherited entries. Wine stores it without
// enforcing it, so reading it back is what a test here can check.
#include "PipeSecurity.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

using namespace tolvane;

namespace {

// The text the system writes for a descriptor given as text: the order of
// the right letters is the system's, not ours.
std::string AsSystemWritesIt(const char* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return {};
    const UniqueLocalMemory descriptorOwner(descriptor);
    LPSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &text, nullptr))
        return {};
    const UniqueLocalMemory textOwner(text);
    return text;
}

struct Grant {
    bool found = false;
    BYTE type = 0;
    ACCESS_MASK mask = 0;
};

// The entry of a well-known account in the DACL of an object's handle.
Grant GrantOf(HANDLE object, WELL_KNOWN_SID_TYPE account)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    if (!::CreateWellKnownSid(account, nullptr, sid, &sidSize))
        return {};
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return {};
    const UniqueLocalMemory descriptorOwner(descriptor);
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if (::EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid))
            return {true, allowed->Header.AceType, allowed->Mask};
    }
    return {};
}

} // namespace

TEST(PipeSecurity, APipeMadeWithItReadsBackAsGiven)
{
    PipeSecurity security;
    ASSERT_NE(security.Attributes(), nullptr);
    const std::string name = "\\\\.\\pipe\\TolvaneTest-" + std::to_string(::GetCurrentProcessId());
    const UniqueFile pipe(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 512, 512, 0,
                                             security.Attributes()));
    ASSERT_TRUE(pipe.Valid()) << ::GetLastError();

    const std::string dacl = PipeSecurity::ReadDacl(pipe.Get());
    EXPECT_EQ(dacl, AsSystemWritesIt(kPipeSecurity));
    EXPECT_EQ(dacl.rfind("D:P(", 0), 0u) << "inherited entries could widen it: " << dacl;

    // Spelled out as masks, so that a wrong constant cannot pass by reading
    // back wrongly too.
    const Grant system = GrantOf(pipe.Get(), WinLocalSystemSid);
    ASSERT_TRUE(system.found) << dacl;
    EXPECT_EQ(system.type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(system.mask == GENERIC_ALL || system.mask == FILE_ALL_ACCESS) << std::hex << system.mask;

    const Grant users = GrantOf(pipe.Get(), WinInteractiveSid);
    ASSERT_TRUE(users.found) << dacl;
    EXPECT_EQ(users.type, ACCESS_ALLOWED_ACE_TYPE);
    // Read and write messages, and set the read mode: what a tray needs.
    EXPECT_EQ(users.mask & (FILE_GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES),
              FILE_GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES)
        << std::hex << users.mask;
    // Never a server instance of their own, nor a say over the list.
    for (const ACCESS_MASK right : {static_cast<ACCESS_MASK>(FILE_CREATE_PIPE_INSTANCE),
                                    static_cast<ACCESS_MASK>(GENERIC_WRITE), static_cast<ACCESS_MASK>(GENERIC_ALL),
                                    static_cast<ACCESS_MASK>(WRITE_DAC), static_cast<ACCESS_MASK>(WRITE_OWNER)})
        EXPECT_EQ(users.mask & right, 0u) << std::hex << "mask " << users.mask << " holds " << right;
    // And a client asks for no more than it is granted.
    EXPECT_EQ(kPipeClientAccess & ~users.mask, 0u) << std::hex << kPipeClientAccess;

    // Nobody else is in the list.
    EXPECT_FALSE(GrantOf(pipe.Get(), WinWorldSid).found) << dacl;
    EXPECT_FALSE(GrantOf(pipe.Get(), WinAnonymousSid).found) << dacl;
    EXPECT_FALSE(GrantOf(pipe.Get(), WinNetworkSid).found) << dacl;
}
