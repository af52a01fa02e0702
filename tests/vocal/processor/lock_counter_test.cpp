#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "tests/support/lock_counter.h"

// In this program, beside the processor tests that rely on it: the interposed lock calls must
// be the ones this program's JUCE and standard library reach.
TEST (LockCounter, CountsBlockingLocksOnItsOwnThreadOnly)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
        long expected;
    };
    std::mutex m;
    std::shared_mutex rw;
    juce::CriticalSection section;
    juce::ReadWriteLock juceRw;
    std::condition_variable cv;
    const Case cases[] = {
        { "std::mutex lock", [&] { std::lock_guard<std::mutex> g (m); }, 1 },
        { "std::mutex try_lock", [&] { if (m.try_lock()) m.unlock(); }, 0 },
        { "JUCE CriticalSection enter", [&] { const juce::ScopedLock sl (section); }, 1 },
        { "JUCE CriticalSection tryEnter", [&] { if (section.tryEnter()) section.exit(); }, 0 },
        { "shared_mutex shared and exclusive", [&] { { std::shared_lock<std::shared_mutex> r (rw); } std::unique_lock<std::shared_mutex> w (rw); }, 2 },
        { "JUCE ReadWriteLock read", [&] { const juce::ScopedReadLock r (juceRw); }, 2 }, // its inner section, in and out
        { "condition wait with timeout", [&] {
              std::unique_lock<std::mutex> l (m);
              cv.wait_for (l, std::chrono::microseconds (50));
          }, 2 }, // the lock and the wait
        { "another thread's lock", [&] { std::thread ([&] { std::lock_guard<std::mutex> g (m); }).join(); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::test::LockCounter locks;
        c.run();
        EXPECT_EQ (locks.waits(), c.expected);
    }

    // Nothing counts once the counter is gone.
    long before = 0;
    {
        trobe::test::LockCounter locks;
        before = locks.waits();
    }
    trobe::test::LockCounter later;
    {
        trobe::test::LockCounter inner;
        EXPECT_EQ (inner.waits(), 0);
    }
    std::lock_guard<std::mutex> g (m);
    EXPECT_EQ (later.waits(), 1);
    EXPECT_EQ (before, 0);
}

// std::condition_variable::wait without a timeout lives in the C++ runtime (a shared library):
// its pthread_cond_wait must reach this program's definition too.
TEST (LockCounter, CountsTheRuntimesOwnConditionWait)
{
    std::mutex m;
    std::condition_variable cv;
    bool ready = false, waiting = false;
    long counted = 0;
    std::thread waiter ([&] {
        trobe::test::LockCounter locks;
        std::unique_lock<std::mutex> l (m);
        waiting = true;
        cv.notify_all();
        cv.wait (l, [&] { return ready; });
        counted = locks.waits();
    });
    {
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [&] { return waiting; }); // the waiter holds the lock until it waits
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_GE (counted, 2); // its lock and at least one wait
}

