#include "ClientLimiter.h"

#include <gtest/gtest.h>

using tolvane::ClientLimiter;

namespace {

constexpr long kLimit = 1024;
constexpr int kLowFd = 10;

} // namespace

// One user's idle connections must never crowd out another user's tray nor
// the service's own descriptors.
TEST(ClientLimiter, BoundsEachUserAndAllAndKeepsDescriptorsInReserve)
{
    ClientLimiter limiter;
    for (std::size_t i = 0; i < ClientLimiter::kPerUser; ++i)
        EXPECT_TRUE(limiter.Admit(1000, kLowFd, kLimit)) << i;
    EXPECT_FALSE(limiter.Admit(1000, kLowFd, kLimit));
    EXPECT_TRUE(limiter.Admit(1001, kLowFd, kLimit)) << "another user is not held up";
    limiter.Release(1000);
    EXPECT_TRUE(limiter.Admit(1000, kLowFd, kLimit)) << "a closed connection makes room";

    // All users together.
    ClientLimiter many;
    std::uint64_t uid = 2000;
    while (many.Total() < ClientLimiter::kTotal)
        many.Admit(uid++, kLowFd, kLimit);
    EXPECT_FALSE(many.Admit(uid++, kLowFd, kLimit));
    EXPECT_EQ(many.Total(), ClientLimiter::kTotal);

    // Descriptors near the limit stay the service's, whoever connects.
    ClientLimiter reserve;
    EXPECT_FALSE(reserve.Admit(0, static_cast<int>(kLimit - ClientLimiter::kReserve), kLimit));
    EXPECT_TRUE(reserve.Admit(0, static_cast<int>(kLimit - ClientLimiter::kReserve - 1), kLimit));
    EXPECT_TRUE(reserve.Admit(0, 5000, 0)) << "no limit known: only the counts bound";
    EXPECT_EQ(reserve.Total(), 2u);

    // A refused connection counts nowhere; releasing an unknown user is harmless.
    limiter.Release(4242);
    EXPECT_TRUE(limiter.Admit(4242, kLowFd, kLimit));

    // Every connection that ends gives its slot back, not only an owner's
    // last: after any churn the whole room is free again.
    ClientLimiter churn;
    for (int round = 0; round < 100; ++round) {
        for (std::size_t i = 0; i < 3; ++i)
            ASSERT_TRUE(churn.Admit(3000, kLowFd, kLimit)) << round;
        for (std::size_t i = 0; i < 3; ++i)
            churn.Release(3000);
    }
    EXPECT_EQ(churn.Total(), 0u);
    for (std::uint64_t owner = 0; owner < ClientLimiter::kTotal; ++owner)
        EXPECT_TRUE(churn.Admit(owner, kLowFd, kLimit)) << owner;
}
