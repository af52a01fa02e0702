#include "platform/owner_lease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace owner_lease_test
{
namespace
{
using trobe::platform::OwnerLease;

// The owner's close waits for a borrow in progress and no more: once it returns, what was lent
// is never used again.
TEST (OwnerLease, ARevokeWaitsForTheBorrowInProgressThenEveryBorrowFails)
{
    OwnerLease lease;
    std::atomic<bool> inside{false}, release{false}, usedAfterRevoke{false};
    std::atomic<bool> revoked{false};
    std::thread worker (
        [&]
        {
            {
                const auto lent = lease.borrow();
                ASSERT_TRUE (lent);
                const auto nested = lease.borrow(); // a read inside a read
                EXPECT_TRUE (nested);
                inside = true;
                while (!release.load())
                    std::this_thread::yield();
                usedAfterRevoke = revoked.load(); // still inside: the revoke must not be through yet
            }
            EXPECT_FALSE (lease.borrow());
        });
    while (!inside.load())
        std::this_thread::yield();
    std::thread owner (
        [&]
        {
            lease.revoke();
            revoked = true;
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (revoked.load());
    release = true;
    owner.join();
    worker.join();
    EXPECT_FALSE (usedAfterRevoke.load());
    EXPECT_TRUE (lease.revoked());
    EXPECT_FALSE (lease.borrow());
    lease.revoke(); // twice: nothing more
}
} // namespace
} // namespace owner_lease_test
