// The service's pipe keeps the access list we give it: SYSTEM everything,
// interactive users read and write, nobody else, and no inherited entries.
// Wine stores it without enforcing it, so reading it back is what a test here
// can check.
#include "PipeSecurity.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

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
    // Spelled out, so that a wrong constant cannot pass by reading back wrongly too.
    EXPECT_TRUE(dacl == "D:P(A;;GA;;;SY)(A;;GRGW;;;IU)" || dacl == "D:P(A;;GA;;;SY)(A;;GWGR;;;IU)") << dacl;
}
