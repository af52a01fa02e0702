#include "key/harmony_tracker.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace harmony_pool_test
{
namespace
{
// A slice of work that holds the pool's thread until the test lets it go, as a long analysis
// would; it notes when its thread is asked to stop and whether it ran to its end.
struct HeldSlice : juce::TimeSliceClient
{
    juce::Thread* thread = nullptr;
    std::atomic<bool> entered{false}, release{false}, askedToStop{false}, finished{false};

    int useTimeSlice() override
    {
        entered = true;
        while (!release.load())
        {
            if (thread->threadShouldExit()) askedToStop = true;
            juce::Thread::yield();
        }
        finished = true;
        return -1; // no further calls
    }
};

// The last owner of the analysis pool lets it go while a slice is running: the close waits for
// the slice to end and the thread stops, nothing is killed.
TEST (HarmonyPool, ClosingWaitsForTheRunningSliceAndNeverKillsTheThread)
{
    auto pool = trobe::HarmonyTracker::Pool::acquire();
    std::weak_ptr<trobe::HarmonyTracker::Pool> alive = pool;
    HeldSlice slice;
    slice.thread = &pool->thread;
    pool->thread.addTimeSliceClient (&slice);
    pool->thread.startThread (juce::Thread::Priority::low);
    ASSERT_TRUE (trobe::test::waitUntil ([&] { return slice.entered.load(); }));

    std::atomic<bool> closed{false};
    std::thread closer (
        [&]
        {
            pool.reset();
            closed = true;
        });
    ASSERT_TRUE (trobe::test::waitUntil ([&] { return slice.askedToStop.load(); }));
    EXPECT_FALSE (closed.load()) << "the close returned while the slice still ran";
    slice.release = true;
    closer.join();
    EXPECT_TRUE (closed.load());
    EXPECT_TRUE (slice.finished.load()) << "the slice was cut short";
    EXPECT_TRUE (alive.expired());
}
} // namespace
} // namespace harmony_pool_test
